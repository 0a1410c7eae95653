// The installed uninstaller cannot remove the folder it runs from, so it starts a
// copy of itself from a temporary place; that copy deletes its own file at the end.
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>

#include <vector>

#include "app/Vantor.h"
#include "log/OvLog.h"
#include "ui/VantorDlg.h"
#include "util/Privileges.h"
#include "util/WorkArea.h"

namespace {

// Names drawn in one base before it counts as unusable.
const int MAX_NAME_DRAWS = 100;
// Tries of the deleting shell, about a second apart.
const int kSelfDeleteTries = 30;

struct CopyBase {
    CStringW strBase;  // ends in a backslash
    const char* pszFailure;
};

// Makes a new copy of the running executable under a fresh name in strBase and holds it
// open for reading without write or delete sharing, so that nobody can replace or
// remove it before it has been started. INVALID_HANDLE_VALUE when no copy could be made
// there; strCopy is the name last tried.
HANDLE MakeHeldCopy(const wchar_t* pszModule, const CStringW& strBase, CStringW& strCopy)
{
    for (int nDraw = 0; nDraw < MAX_NAME_DRAWS; ++nDraw) {
        strCopy.Format(L"%sUinstallation_%08X.exe", strBase.GetString(), rand());
        if (strCopy.GetLength() >= MAX_PATH)
            return INVALID_HANDLE_VALUE;
        // Never over a file that exists: one made there beforehand keeps its own
        // access list and contents.
        if (!CopyFileW(pszModule, strCopy, TRUE)) {
            DWORD dwError = GetLastError();
            OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->CopyFileW failed for %S, last error: %d.",
                  strCopy.GetString(), (int)dwError);
            if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS)
                continue;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE hCopy = CreateFileW(strCopy, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hCopy != INVALID_HANDLE_VALUE)
            return hCopy;
        // Another run's start-up sweep took the fresh copy for a stale one.
        OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->Failed to hold %S, last error: %d.",
              strCopy.GetString(), (int)GetLastError());
    }
    return INVALID_HANDLE_VALUE;
}

// Waits for the started copy to end; its exit code, or 1603 when it cannot be told.
uint32_t WaitForCopy(HANDLE hProcess)
{
    if (!hProcess) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->No handle of the copy to wait for.");
        return ExitFailed;
    }
    DWORD dwExitCode = ExitFailed;
    if (WaitForSingleObject(hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(hProcess, &dwExitCode)) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->Failed to wait for the copy, last error: %d.",
              (int)GetLastError());
        return ExitFailed;
    }
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->The copy ended with %u.", (unsigned)dwExitCode);
    return dwExitCode;
}

}  // namespace

BOOL CVantorApp::RunUninstallationCopy(int32_t bSilent, int32_t bQuiet, uint32_t& u4ExitCode)
{
    u4ExitCode = ExitFailed;
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    srand((unsigned)time(nullptr) ^ (GetCurrentProcessId() << 16) ^ counter.LowPart);

    wchar_t szModule[MAX_PATH] = {0};
    wchar_t szTempPath[MAX_PATH] = {0};
    wchar_t szTempPathL[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    GetTempPathW(MAX_PATH, szTempPath);
    GetLongPathNameW(szTempPath, szTempPathL, MAX_PATH);

    // The copy runs elevated: it goes where only administrators can rename or delete,
    // like the working directory. The user's temporary directory serves only a run
    // that is not elevated (which start-up has turned away before this).
    std::vector<CopyBase> bases;
    std::wstring strArea;
    if (IsAdministrator()) {
        if (GetProtectedWorkArea(strArea))
            bases.push_back({CStringW((strArea + L"\\").c_str()),
                             "CVantorApp::RunUninstallationCopy()->windir Failed, szCopyPath = %S"});
        else
            OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->windir Failed, szCopyPath = %S",
                  strArea.c_str());
    } else {
        bases.push_back({szTempPath, "CVantorApp::RunUninstallationCopy()->TEMP Failed, szCopyPath = %S"});
        bases.push_back({szTempPathL, "CVantorApp::RunUninstallationCopy()->Long TEMP Failed, szCopyPathL = %S"});
    }

    CStringW strCopy;
    HANDLE hCopy = INVALID_HANDLE_VALUE;
    size_t iMade = 0;
    for (size_t i = 0; i < bases.size() && hCopy == INVALID_HANDLE_VALUE; ++i) {
        // A base that could not be read would put the copy at the root of the
        // current drive: skip it.
        if (bases[i].strBase.GetLength() > 1)
            hCopy = MakeHeldCopy(szModule, bases[i].strBase, strCopy);
        if (hCopy == INVALID_HANDLE_VALUE)
            OVLOG(OV_LOG_ERROR, bases[i].pszFailure, strCopy.GetString());
        else
            iMade = i;
    }
    if (hCopy == INVALID_HANDLE_VALUE)
        return FALSE;
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->szCopyPath = %S", strCopy.GetString());

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = strCopy.GetString();
    // The switches of this run go on to the copy, which does the removal.
    info.lpParameters = bQuiet ? L"/UNINSTALL /QUIET" : bSilent ? L"/UNINSTALL /SILENT" : L"/UNINSTALL";
    info.lpDirectory = bases[iMade].strBase.GetString();
    info.nShow = SW_SHOWDEFAULT;
    BOOL bStarted = ShellExecuteExW(&info);
    if (!bStarted)
        OVLOG(OV_LOG_ERROR, "CVantorApp::RunUninstallationCopy()->ShellExecuteExW failed, last error: %d.",
              (int)GetLastError());
    // Let go only now: a started copy cannot be deleted or replaced while it runs.
    CloseHandle(hCopy);
    // A copy that did not start is of no use to anybody.
    if (!bStarted)
        DeleteFileW(strCopy);
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->Run %s!", bStarted ? "Ok" : "Failed");
    if (!bStarted)
        return FALSE;
    u4ExitCode = ExitSuccess;
    // A deployment tool started this one and waits for it: it must see the removal's
    // outcome, not just that the copy started.
    if (bQuiet)
        u4ExitCode = WaitForCopy(info.hProcess);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return TRUE;
}

bool CVantorApp::IsUninstallerCopy(const wchar_t* pszModulePath)
{
    if (!pszModulePath)
        return false;
    const wchar_t* pszSlash = wcsrchr(pszModulePath, L'\\');
    // "Uinstallation_%08X.exe", as RunUninstallationCopy names it.
    return IsUninstallerCopyName(pszSlash ? pszSlash + 1 : pszModulePath);
}

BOOL CVantorApp::SelfDelete()
{
    OVLOG(OV_LOG_INFO, "Enter CVantorApp::SelfDelete()...");
    wchar_t szModule[MAX_PATH] = {0};
    DWORD dwLength = GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    if (dwLength == 0 || dwLength >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "Quit CVantorApp::SelfDelete(), last error: %d.", (int)GetLastError());
        return FALSE;
    }
    // "Setup.exe /UNINSTALL" started from a downloads folder is the user's own file.
    if (!IsUninstallerCopy(szModule)) {
        OVLOG(OV_LOG_INFO, "Quit CVantorApp::SelfDelete(), %S is not the uninstaller copy.", szModule);
        return FALSE;
    }
    // The system's own command shell and ping, not whatever the environment names.
    wchar_t szSystem[MAX_PATH] = {0};
    UINT nLength = GetSystemDirectoryW(szSystem, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "Quit CVantorApp::SelfDelete(), last error: %d.", (int)GetLastError());
        return FALSE;
    }
    const CStringW strShell = CStringW(szSystem) + L"\\cmd.exe";
    const CStringW strPing = CStringW(szSystem) + L"\\ping.exe";

    // This file, and the installed uninstaller the removal moved aside while it waited
    // for this process (it ends right after this one).
    std::vector<std::wstring> files = ParkedFiles();
    files.insert(files.begin(), szModule);
    CStringW strFiles;
    CStringW strAllGone;
    for (const std::wstring& strFileText : files) {
        const CStringW strFile(strFileText);
        strFiles += L" \"" + strFile + L"\"";
        strAllGone += L"if not exist \"" + strFile + L"\" ";
    }
    // Nothing is scheduled for the restart, which every deployment tool would read as a
    // restart pending. The shell tries again each second while a file is still in use (cmd
    // cannot wait for a process), for a bounded time; a copy that outlasts it is taken by
    // the next start-up's sweep of the work area. All paths quoted: any may hold blanks.
    CStringW strCommand;
    strCommand.Format(L"\"%s\" /c for /l %%i in (1,1,%d) do (del /f /q%s >nul 2>&1 & (%sexit) & \"%s\" -n 2 127.0.0.1 >nul)",
                      strShell.GetString(), kSelfDeleteTries, strFiles.GetString(), strAllGone.GetString(),
                      strPing.GetString());
    OVLOG(OV_LOG_INFO, "CVantorApp::SelfDelete()->%S", strCommand.GetString());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> command(strCommand.GetString(), strCommand.GetString() + strCommand.GetLength() + 1);
    if (!CreateProcessW(strShell, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::SelfDelete()->Failed to call CreateProcess, last error: %d.",
              (int)GetLastError());
        return FALSE;
    }
    // This process runs to its end ahead of the shell, so the file is mostly free at the first try.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetFileAttributesW(szModule, FILE_ATTRIBUTE_NORMAL);
    SetPriorityClass(process.hProcess, IDLE_PRIORITY_CLASS);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
