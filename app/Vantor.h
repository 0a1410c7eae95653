// The application object: decides the installation mode, unpacks the package and
// runs the installer's dialogs; on exit lets the instance guard go. The process's
// exit code tells deployment tools the outcome (VantorExitCode, ui/VantorDlg.h).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "framework/WinApp.h"

enum InstallationMode : int32_t {
    ModeInstall = 1,
    ModeLaunchUninstaller = 2,
    ModeUninstall = 3,
};

// The mode rule on explicit inputs: pszCmdLine is the text after the program name,
// pszModulePath the running executable's full path. The caller presets nMode to 1.
// "/SILENT", "/QUIET" and "/UNINSTALL" are case-sensitive substrings; otherwise a
// lower-cased file name (after the last backslash) containing "uninstall.exe" gives
// mode 2. "/QUIET" (*pbQuiet, when asked for) is a silent run that shows nothing at all,
// so it sets bSilent too.
BOOL ParseInstallationMode(const wchar_t* pszCmdLine, const wchar_t* pszModulePath,
                           int32_t& nMode, int32_t& bSilent, int32_t* pbQuiet = nullptr);

class CVantorApp : public CWinApp {
public:
    CVantorApp();
    ~CVantorApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The mode rule applied to this process's command line and executable. Returns TRUE.
    BOOL ParseInstallationMode(int32_t& nMode, int32_t& bSilent, int32_t* pbQuiet = nullptr);

    // Copies this executable under a new name into the Windows directory's Temp (the
    // user's temporary directory only for a run that is not elevated), holds the copy
    // open without write or delete sharing, and starts it with "/UNINSTALL", followed
    // by "/QUIET" (bQuiet) or "/SILENT" (bSilent) as this run was given. u4ExitCode is
    // what this process ends with: a quiet run waits for the copy and takes its exit
    // code; any other ends with 0 as soon as the copy has started.
    BOOL RunUninstallationCopy(int32_t bSilent, int32_t bQuiet, uint32_t& u4ExitCode);
    // Has a hidden command shell delete this executable once the process has gone, and
    // the installed uninstaller the removal moved aside while it ran. Nothing is left
    // for the restart: the shell tries for a bounded time, and the start-up sweep takes
    // a copy that still stays.
    BOOL SelfDelete();

    // bRunning = 1 when another instance holds the guard of this product; TRUE then.
    // A query only: start-up uses CreateInstanceGuard, which finds and takes in one step.
    // An object of the guard's name that Administrators (or SYSTEM) do not own is not an
    // installer's guard: it is logged and does not count.
    BOOL IsInstanceRunning(int32_t& bRunning);
    // Creates the guard (a named mutex after the product code, which only an administrator
    // can make) and keeps it until exit. FALSE when it could not be taken; *pbRunning is
    // then 1 if another instance holds it, and stays 0 when the name is taken by anything
    // else (the run then goes on without a guard).
    BOOL CreateInstanceGuard(int32_t* pbRunning = nullptr);

    // Whether this executable is the temporary uninstaller copy ("Uinstallation_*.exe"),
    // the only file SelfDelete removes.
    static bool IsUninstallerCopy(const wchar_t* pszModulePath);

    int32_t GetInstallationMode() const { return _u4InstallationMode; }

private:
    // The rest of InitInstance once the working directory exists; the exit code is set.
    BOOL RunInstaller(int32_t nMode, int32_t bSilent, int32_t bQuiet, int32_t nLanguageId);
    // The end of start-up: the exit code the process ends with, and the result.
    BOOL EndStartup(BOOL bResult, uint32_t u4ExitCode);

    HANDLE _hInstanceGuard = nullptr;
    int32_t _u4InstallationMode = ModeInstall;
};
