// The installed uninstaller cannot remove the folder it runs from, so it starts a
// copy of itself from a temporary place; that copy deletes its own file at the end.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>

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

BOOL CVantorApp::SelfDelete()
{
    OVLOG(OV_LOG_INFO, "Enter CVantorApp::SelfDelete()...");
    wchar_t szModule[MAX_PATH] = {0};
    wchar_t szComspec[MAX_PATH] = {0};
    if (!GetModuleFileNameW(nullptr, szModule, MAX_PATH) || !GetEnvironmentVariableW(L"COMSPEC", szComspec, MAX_PATH)) {
        OVLOG(OV_LOG_ERROR, "Quit CVantorApp::SelfDelete(), last error: %d.", (int)GetLastError());
        return FALSE;
    }
    // Second line of defence: if the shell comes too early, the restart removes the file.
    MoveFileExW(szModule, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (!GetShortPathNameW(szModule, szModule, MAX_PATH)) {
        OVLOG(OV_LOG_ERROR, "Quit CVantorApp::SelfDelete(), last error: %d.", (int)GetLastError());
        return FALSE;
    }

    wchar_t szCommand[2 * MAX_PATH] = {0};
    _snwprintf(szCommand, 2 * MAX_PATH, L"%s /c del %s", szComspec, szModule);
    szCommand[2 * MAX_PATH - 1] = L'\0';
    OVLOG(OV_LOG_INFO, "CVantorApp::SelfDelete()->%S", szCommand);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, szCommand, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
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
