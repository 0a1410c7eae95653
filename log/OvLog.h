// The one trace call of the system and the process-wide logger's lifetime.
#pragma once

#include <stdint.h>

// Levels of OvLogWrite.
enum : int32_t {
    OV_LOG_INFO = 1,
    OV_LOG_WARNING = 2,
    OV_LOG_ERROR = 3,
};

// Formats the message (printf-style; wide strings enter through %S) and hands one
// record to the process's logger. Never fails its caller: a null format, no logger
// or a sink that cannot take the record simply drop it. No heap allocation.
void OvLogWrite(int32_t level, const char* pszSourceFile, int32_t line, const char* pszFormat, ...)
#if defined(__GNUC__) && !defined(_WIN32)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Takes a hold on the logger; the first hold creates it. Returns 0.
int32_t OvLogStartup();
// Gives a hold back; the last one destroys the logger. Returns 0, or -1 when no hold is left.
int32_t OvLogShutdown();

// The configuration block the next logger is created from: its mode word (1 the shared
// ring, the installer's value; 2 or 3 the log file "C:\Log\<exe>Log.dat"; others drop
// records). Takes effect at the start-up that creates the logger.
void OvLogSetMode(int32_t nMode);
// Tests and tools: the ring and logger mutex the next logger opens (null: the usual names).
// The strings must outlive the logger.
void OvLogSetRingNames(const char* pszMutexName, const char* pszRingName);

// Call-site shorthand: the record carries this file and line.
#define OVLOG(level, ...) OvLogWrite((level), __FILE__, __LINE__, __VA_ARGS__)
