// The installed uninstaller cannot remove the folder it runs from, so it starts a
// copy of itself from a temporary place; that copy deletes its own file at the end.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>
#include <wctype.h>

#include "app/Vantor.h"
#include "log/OvLog.h"

BOOL CVantorApp::RunUninstallationCopy()
{
    srand((unsigned)time(nullptr));
    int nRandom = rand();

    wchar_t szModule[MAX_PATH] = {0};
    wchar_t szTempPath[MAX_PATH] = {0};
    wchar_t szTempPathL[MAX_PATH] = {0};
    wchar_t szWindows[MAX_PATH] = {0};
    wchar_t szProgramData[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    GetTempPathW(MAX_PATH, szTempPath);
    GetLongPathNameW(szTempPath, szTempPathL, MAX_PATH);
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    SHGetSpecialFolderPathW(nullptr, szProgramData, CSIDL_COMMON_APPDATA, FALSE);

    struct Try {
        const wchar_t* pszBase;
        const wchar_t* pszFormat;
        const char* pszFailure;
    } tries[] = {
        {szTempPath, L"%sUinstallation_%08X.exe", "CVantorApp::RunUninstallationCopy()->TEMP Failed, szCopyPath = %S"},
        {szTempPathL, L"%sUinstallation_%08X.exe",
         "CVantorApp::RunUninstallationCopy()->Long TEMP Failed, szCopyPathL = %S"},
        {szWindows, L"%s\\Uinstallation_%08X.exe",
         "CVantorApp::RunUninstallationCopy()->windir Failed, szCopyPath = %S"},
        {szProgramData, L"%s\\Uinstallation_%08X.exe",
         "CVantorApp::RunUninstallationCopy()->programdata Failed, szCopyPath = %S"},
    };
    wchar_t szCopies[4][MAX_PATH];
    for (int i = 0; i < 4; ++i) {
        _snwprintf(szCopies[i], MAX_PATH, tries[i].pszFormat, tries[i].pszBase, nRandom);
        szCopies[i][MAX_PATH - 1] = L'\0';
    }
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->szCopyPath = %S", szCopies[0]);
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->szCopyPathL = %S", szCopies[1]);

    int iMade = -1;
    for (int i = 0; i < 4 && iMade < 0; ++i) {
        // A base that could not be read would put the copy at the root of the
        // current drive: skip it.
        if (tries[i].pszBase[0] && CopyFileW(szModule, szCopies[i], FALSE))
            iMade = i;
        else
            OVLOG(OV_LOG_ERROR, tries[i].pszFailure, szCopies[i]);
    }
    if (iMade < 0)
        return FALSE;

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = szCopies[iMade];
    info.lpParameters = L"/UNINSTALL";
    info.lpDirectory = tries[iMade].pszBase;
    info.nShow = SW_SHOWDEFAULT;
    BOOL bStarted = ShellExecuteExW(&info);
    if (bStarted && info.hProcess)
        CloseHandle(info.hProcess);
    OVLOG(OV_LOG_INFO, "CVantorApp::RunUninstallationCopy()->Run %s!", bStarted ? "Ok" : "Failed");
    return bStarted;
}

bool CVantorApp::IsUninstallerCopy(const wchar_t* pszModulePath)
{
    if (!pszModulePath)
        return false;
    const wchar_t* pszSlash = wcsrchr(pszModulePath, L'\\');
    const wchar_t* pszName = pszSlash ? pszSlash + 1 : pszModulePath;
    // "Uinstallation_%08X.exe", as RunUninstallationCopy names it.
    const wchar_t kPrefix[] = L"Uinstallation_";
    const size_t nPrefix = wcslen(kPrefix);
    if (wcslen(pszName) != nPrefix + 8 + 4 || _wcsnicmp(pszName, kPrefix, nPrefix) != 0 ||
        _wcsicmp(pszName + nPrefix + 8, L".exe") != 0)
        return false;
    for (size_t i = nPrefix; i < nPrefix + 8; ++i)
        if (!iswxdigit(pszName[i]))
            return false;
    return true;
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
    // The system's own command shell, not whatever the environment names.
    wchar_t szShell[MAX_PATH] = {0};
    UINT nLength = GetSystemDirectoryW(szShell, MAX_PATH);
    if (nLength == 0 || nLength + wcslen(L"\\cmd.exe") >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "Quit CVantorApp::SelfDelete(), last error: %d.", (int)GetLastError());
        return FALSE;
    }
    wcscat(szShell, L"\\cmd.exe");
    // Second line of defence: if the shell comes too early, the restart removes the file.
    MoveFileExW(szModule, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

    // Both paths quoted: either may hold spaces, and a short form may not exist.
    wchar_t szCommand[2 * MAX_PATH + 16] = {0};
    _snwprintf(szCommand, sizeof(szCommand) / sizeof(szCommand[0]), L"\"%s\" /c del \"%s\"", szShell, szModule);
    szCommand[sizeof(szCommand) / sizeof(szCommand[0]) - 1] = L'\0';
    OVLOG(OV_LOG_INFO, "CVantorApp::SelfDelete()->%S", szCommand);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(szShell, szCommand, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::SelfDelete()->Failed to call CreateProcess, last error: %d.",
              (int)GetLastError());
        return FALSE;
    }
    // This process runs to its end ahead of the shell, so the file is free when it deletes.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetFileAttributesW(szModule, FILE_ATTRIBUTE_NORMAL);
    SetPriorityClass(process.hProcess, IDLE_PRIORITY_CLASS);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
