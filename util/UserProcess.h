// Starts a program as the user signed in to this session, with that user's ordinary
// rights. The installer runs elevated; what it starts for the user afterwards (the
// product's tool, the browser) must not: it gets the token of the user's desktop shell
// instead of the installer's, and with it none of the installer's privileges.
#pragma once

#include <windows.h>

// The process id of the signed-in user's shell, 0 when there is none.
typedef DWORD (*PFN_FIND_SHELL_PROCESS)();

enum class UserStart {
    Started,
    NoUserShell,  // no signed-in user's shell in this session (a service's): nothing started
    Failed,       // the shell's token could not be had, or the program did not start
};

class CUserProcess {
public:
    // Starts pszApplication (a full path) with the whole command line pszCommandLine in
    // the folder pszFolder, its first window shown as wShowWindow, without waiting for it.
    // Failures are logged where they happen; the last error tells the cause of Failed.
    static UserStart Start(const wchar_t* pszApplication, const wchar_t* pszCommandLine, const wchar_t* pszFolder,
                           WORD wShowWindow);

    // The shell of this session: the process of the shell window, else the system's
    // explorer.exe running in this session (Wine's desktop has no shell window); 0 when
    // neither is there.
    static DWORD FindShellProcess();

    // Test seam: the look-up Start uses instead of FindShellProcess. Null returns to it.
    static void SetShellProcessOverride(PFN_FIND_SHELL_PROCESS pfnFind);
};
