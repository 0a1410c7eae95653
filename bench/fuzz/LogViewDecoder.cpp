// The log viewer's own decoder, compiled into the campaign under another entry
// name so that its --file path runs inside the worker process, case after case.
#define wmain VantorLogViewMain
#include "tools/logview/LogView.cpp"
