#include "util/UserProcess.h"

#include <tlhelp32.h>
#include <wchar.h>

#include <string>

#include "log/OvLog.h"

namespace {

PFN_FIND_SHELL_PROCESS g_pfnFindOverride = nullptr;

typedef BOOL(WINAPI* PFN_CreateProcessWithTokenW)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                  LPSTARTUPINFOW, LPPROCESS_INFORMATION);
typedef BOOL(WINAPI* PFN_QueryFullProcessImageNameW)(HANDLE, DWORD, LPWSTR, PDWORD);

std::string Ansi(const wchar_t* pszText)
{
    char szText[MAX_PATH * 2] = {0};
    if (pszText)
        WideCharToMultiByte(CP_ACP, 0, pszText, -1, szText, sizeof(szText) - 1, nullptr, nullptr);
    return szText;
}

// Whether pszPath is the system's own explorer.exe: in the Windows folder, or in one of
// its system folders, where Wine keeps it (the 32-bit one in SysWOW64 when a desktop is
// started as a 32-bit program). Only administrators can put files in any of them.
bool IsSystemExplorer(const wchar_t* pszPath)
{
    wchar_t szWindows[MAX_PATH] = {0};
    const UINT cch = GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return false;
    std::wstring strWindows = szWindows;
    if (strWindows.back() != L'\\')
        strWindows += L'\\';
    for (const wchar_t* pszName : {L"explorer.exe", L"System32\\explorer.exe", L"SysWOW64\\explorer.exe"}) {
        if (_wcsicmp(pszPath, (strWindows + pszName).c_str()) == 0)
            return true;
    }
    return false;
}

// The system's explorer.exe running in this process's session; 0 when there is none.
DWORD FindExplorerOfThisSession()
{
    PFN_QueryFullProcessImageNameW pfnQuery = reinterpret_cast<PFN_QueryFullProcessImageNameW>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    DWORD dwSession = 0;
    if (!pfnQuery || !ProcessIdToSessionId(GetCurrentProcessId(), &dwSession))
        return 0;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) {
        OVLOG(OV_LOG_ERROR, "CUserProcess::FindShellProcess()->CreateToolhelp32Snapshot failed, last error: %d.",
              (int)GetLastError());
        return 0;
    }
    DWORD dwFound = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32FirstW(hSnapshot, &entry); bMore && !dwFound;
         bMore = Process32NextW(hSnapshot, &entry)) {
        DWORD dwProcessSession = 0;
        if (_wcsicmp(entry.szExeFile, L"explorer.exe") != 0 ||
            !ProcessIdToSessionId(entry.th32ProcessID, &dwProcessSession) || dwProcessSession != dwSession)
            continue;
        HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!hProcess)
            continue;
        wchar_t szPath[MAX_PATH] = {0};
        DWORD cchPath = MAX_PATH;
        if (pfnQuery(hProcess, 0, szPath, &cchPath) && IsSystemExplorer(szPath))
            dwFound = entry.th32ProcessID;
        CloseHandle(hProcess);
    }
    CloseHandle(hSnapshot);
    return dwFound;
}

// A primary token like the shell's, for the new process; null on failure, which is
// logged, the last error kept.
HANDLE DuplicateShellToken(DWORD dwShell)
{
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwShell);
    if (!hProcess)  // before Vista the limited right is unknown
        hProcess = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, dwShell);
    if (!hProcess) {
        const DWORD dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CUserProcess::Start()->OpenProcess failed, pid = %d, last error: %d.", (int)dwShell,
              (int)dwError);
        SetLastError(dwError);
        return nullptr;
    }
    HANDLE hToken = nullptr;
    HANDLE hPrimary = nullptr;
    DWORD dwError = 0;
    if (!OpenProcessToken(hProcess, TOKEN_DUPLICATE | TOKEN_QUERY, &hToken)) {
        dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CUserProcess::Start()->OpenProcessToken failed, pid = %d, last error: %d.", (int)dwShell,
              (int)dwError);
    } else if (!DuplicateTokenEx(hToken,
                                 TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                     TOKEN_ADJUST_SESSIONID,
                                 nullptr, SecurityImpersonation, TokenPrimary, &hPrimary)) {
        dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CUserProcess::Start()->DuplicateTokenEx failed, pid = %d, last error: %d.", (int)dwShell,
              (int)dwError);
        hPrimary = nullptr;
    }
    if (hToken)
        CloseHandle(hToken);
    CloseHandle(hProcess);
    SetLastError(dwError);
    return hPrimary;
}

}  // namespace

void CUserProcess::SetShellProcessOverride(PFN_FIND_SHELL_PROCESS pfnFind)
{
    g_pfnFindOverride = pfnFind;
}

DWORD CUserProcess::FindShellProcess()
{
    DWORD dwShell = 0;
    if (HWND hShell = GetShellWindow())
        GetWindowThreadProcessId(hShell, &dwShell);
    if (dwShell)
        return dwShell;
    // Wine's desktop process is its explorer.exe, which keeps no shell window and starts
    // with the first call that needs the desktop. Windows has its desktop window anyway.
    GetDesktopWindow();
    return FindExplorerOfThisSession();
}

UserStart CUserProcess::Start(const wchar_t* pszApplication, const wchar_t* pszCommandLine, const wchar_t* pszFolder,
                              WORD wShowWindow)
{
    const DWORD dwShell = g_pfnFindOverride ? g_pfnFindOverride() : FindShellProcess();
    if (!dwShell) {
        OVLOG(OV_LOG_WARNING, "CUserProcess::Start()->No signed-in user's shell in this session: %s is not started.",
              Ansi(pszApplication).c_str());
        SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return UserStart::NoUserShell;
    }
    HANDLE hToken = DuplicateShellToken(dwShell);
    if (!hToken)
        return UserStart::Failed;

    std::wstring strCommand = pszCommandLine ? pszCommandLine : L"";  // the call may write to it
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = wShowWindow;
    PROCESS_INFORMATION process = {};
    // The secondary logon starts the program with the token as it is; before Vista, where
    // that call is missing, the token goes to CreateProcessAsUserW.
    PFN_CreateProcessWithTokenW pfnWithToken = reinterpret_cast<PFN_CreateProcessWithTokenW>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "CreateProcessWithTokenW")));
    const char* pszCall = pfnWithToken ? "CreateProcessWithTokenW" : "CreateProcessAsUserW";
    const BOOL bStarted =
        pfnWithToken ? pfnWithToken(hToken, 0, pszApplication, &strCommand[0], 0, nullptr, pszFolder, &startup,
                                    &process)
                     : CreateProcessAsUserW(hToken, pszApplication, &strCommand[0], nullptr, nullptr, FALSE, 0,
                                            nullptr, pszFolder, &startup, &process);
    const DWORD dwError = GetLastError();
    CloseHandle(hToken);
    if (!bStarted) {
        OVLOG(OV_LOG_ERROR, "CUserProcess::Start()->%s failed, last error: %d.", pszCall, (int)dwError);
        SetLastError(dwError);
        return UserStart::Failed;
    }
    OVLOG(OV_LOG_INFO, "CUserProcess::Start()->Started as the signed-in user of the shell (pid %d), pid = %d.",
          (int)dwShell, (int)process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return UserStart::Started;
}
