#include "log/OvLog.h"
void OvLogWrite(int32_t, const char*, int32_t, const char*, ...) {}
int32_t OvLogStartup() { return 0; }
int32_t OvLogShutdown() { return 0; }
