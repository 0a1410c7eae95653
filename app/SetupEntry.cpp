// Setup.exe's entry point: the loader calls it in place of the C runtime's.
//
// Before it run only the loader's static imports (KnownDLLs and the manifest's common
// controls, see util/SystemLibrary.h) with their own start-up code, and the C
// runtime's thread-local callbacks, which load nothing. It narrows the DLL search
// before the C runtime starts, so no later load by name looks beside the program:
// not the static constructors (the application object opens the trace ring), not the
// start-up, not the dialogs. It may use kernel32 alone; the trace gets its outcome in
// InitInstance.
#include <windows.h>

#include "util/SystemLibrary.h"

// The C runtime's entry point of GUI programs (its -municode build calls wWinMain):
// it sets the runtime up, runs the static constructors and wWinMain, and ends the process.
extern "C" int WinMainCRTStartup();

extern "C" int SetupEntry()
{
    NarrowDllSearch();
    return WinMainCRTStartup();
}
