// The managed tool and the programs the installer replaces may be running: they are
// asked to close through their window and then ended. After the installation the tool
// is started again in its auto-run mode, and the product's page may be opened: both as
// the signed-in user, not with the installer's elevated rights.
#include <windows.h>
#include <shlobj.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "config/TextValue.h"
#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "log/OvLog.h"
#include "util/Privileges.h"
#include "util/SystemLibrary.h"
#include "util/UserProcess.h"

namespace {

const int kCommandChars = 520;
const int kUrlChars = 1024;

std::string Ansi(const wchar_t* pszText)
{
    return CTextValue(pszText, CP_ACP).GetAnsi();
}

// Every process id of the system; false when they cannot be listed.
bool ListProcesses(std::vector<DWORD>& pids)
{
    pids.resize(1024);
    for (;;) {
        DWORD cbNeeded = 0;
        const DWORD cbBuffer = static_cast<DWORD>(pids.size() * sizeof(DWORD));
        if (!SystemDll::EnumProcesses(pids.data(), cbBuffer, &cbNeeded)) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::KillProcess()->Failed to call EnumProcesses, last error: %d.",
                  (int)GetLastError());
            return false;
        }
        // A full buffer may have cut the list: a busy server runs more than 1024 processes.
        if (cbNeeded < cbBuffer || pids.size() >= 65536) {
            pids.resize(cbNeeded / sizeof(DWORD));
            return true;
        }
        pids.resize(pids.size() * 2);
    }
}

// The executable's path of an open process. Module lists of 64-bit processes are out of
// a 32-bit process's reach; their image name is asked for instead where the system has it.
bool GetProcessPath(HANDLE hProcess, wchar_t* pszPath, DWORD cchPath)
{
    HMODULE ahModules[1024];
    DWORD cbNeeded = 0;
    if (SystemDll::EnumProcessModules(hProcess, ahModules, sizeof(ahModules), &cbNeeded) && cbNeeded >= sizeof(HMODULE))
        return SystemDll::GetModuleFileNameExW(hProcess, ahModules[0], pszPath, cchPath) != 0;

    typedef BOOL(WINAPI * QueryImageName)(HANDLE, DWORD, LPWSTR, PDWORD);
    QueryImageName pfnQuery = reinterpret_cast<QueryImageName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "QueryFullProcessImageNameW")));
    DWORD cch = cchPath;
    return pfnQuery && pfnQuery(hProcess, 0, pszPath, &cch);
}

// The folder of a file path with its trailing backslash; false when the path has none.
bool GetParentFolder(const wchar_t* pszPath, wchar_t* pszFolder, size_t cchFolder)
{
    const wchar_t* pszSlash = wcsrchr(pszPath, L'\\');
    if (!pszSlash || static_cast<size_t>(pszSlash - pszPath + 1) >= cchFolder)
        return false;
    const size_t cch = pszSlash - pszPath + 1;
    wmemcpy(pszFolder, pszPath, cch);
    pszFolder[cch] = L'\0';
    return true;
}

// The browser's full path: its App Paths entry, else its place under Program Files.
// Never a bare name, which the current folder could answer.
void GetBrowserPath(const CStringW& strProgramFilesDir, wchar_t* pszPath, DWORD cchPath)
{
    pszPath[0] = L'\0';
    wchar_t szValue[MAX_PATH] = {0};
    DWORD cbValue = sizeof(szValue) - sizeof(wchar_t);
    DWORD dwType = 0;
    HKEY hKey = nullptr;
    LONG lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0,
                                 KEY_QUERY_VALUE, &hKey);
    if (lResult == ERROR_SUCCESS) {
        lResult = RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue);
        RegCloseKey(hKey);
    }
    if (lResult == ERROR_SUCCESS && (dwType == REG_SZ || dwType == REG_EXPAND_SZ)) {
        // The value may be quoted and may name environment variables.
        wchar_t* pszValue = szValue;
        if (*pszValue == L'"') {
            ++pszValue;
            if (wchar_t* pszQuote = wcschr(pszValue, L'"'))
                *pszQuote = L'\0';
        }
        DWORD cch = ExpandEnvironmentStringsW(pszValue, pszPath, cchPath);
        if (cch == 0 || cch > cchPath || GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES ||
            !wcschr(pszPath, L'\\'))
            pszPath[0] = L'\0';
    }
    if (pszPath[0] == L'\0') {
        _snwprintf(pszPath, cchPath, L"%sInternet Explorer\\iexplore.exe", strProgramFilesDir.GetString());
        pszPath[cchPath - 1] = L'\0';
    }
}

// Whether pszUrl is an http or https address that goes on a command line as one
// argument: nothing else (no file, no other scheme) is handed to the browser.
bool IsWebAddress(const wchar_t* pszUrl)
{
    if (!pszUrl)
        return false;
    size_t cchScheme = 0;
    if (_wcsnicmp(pszUrl, L"http://", 7) == 0)
        cchScheme = 7;
    else if (_wcsnicmp(pszUrl, L"https://", 8) == 0)
        cchScheme = 8;
    if (cchScheme == 0 || pszUrl[cchScheme] == L'\0')
        return false;
    for (const wchar_t* p = pszUrl; *p; ++p) {
        if (*p <= L' ' || *p == L'"' || *p == 0x7F)
            return false;
    }
    return true;
}

} // namespace

int32_t CPackageExecutor::KillProcess(const wchar_t* pszPath)
{
    const std::string strPath = Ansi(pszPath);
    OVLOG(OV_LOG_INFO, "Enter CPackageExecutor::KillProcess(%s)...", strPath.c_str());
    // Lets the walk open processes of other accounts; off again when the walk is done, so
    // that nothing the installer does later runs with it.
    CEnabledPrivilege debug(L"SeDebugPrivilege");

    std::vector<DWORD> pids;
    if (!ListProcesses(pids))
        return 0;

    for (DWORD dwPid : pids) {
        // The installer never ends itself, whatever file it is replacing.
        if (dwPid == GetCurrentProcessId())
            continue;
        HANDLE hQuery = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwPid);
        if (!hQuery)
            continue;
        wchar_t szName[MAX_PATH] = {0};
        if (!GetProcessPath(hQuery, szName, MAX_PATH) || !pszPath || _wcsicmp(szName, pszPath) != 0) {
            CloseHandle(hQuery);
            continue;
        }
        OVLOG(OV_LOG_INFO, "CPackageExecutor::KillProcess()->Kill process, pid = %d.", (int)dwPid);
        // Opened while the first handle still holds the process: its id cannot have
        // passed to another process meanwhile.
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwPid);
        const DWORD dwOpenError = GetLastError();
        CloseHandle(hQuery);
        if (!hProcess) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::KillProcess()->Failed to open process, pid = %d, last error: %d",
                  (int)dwPid, (int)dwOpenError);
            _bNeedReboot = 1;
            continue;
        }
        if (HWND hWnd = FindProcessWindow(dwPid)) {
            PostMessageW(hWnd, WM_CLOSE, 0, 0);
            WaitForSingleObject(hProcess, 500);
        }
        // An instance that closed on request needs no termination.
        if (WaitForSingleObject(hProcess, 0) != WAIT_OBJECT_0 && !TerminateProcess(hProcess, 0)) {
            OVLOG(OV_LOG_INFO, "CPackageExecutor::KillProcess()->Failed to terminate process, pid = %d, last error: %d",
                  (int)dwPid, (int)GetLastError());
        }
        // Still running: its file stays in use until a restart.
        if (WaitForSingleObject(hProcess, 3000) != WAIT_OBJECT_0)
            _bNeedReboot = 1;
        CloseHandle(hProcess);
    }
    OVLOG(OV_LOG_INFO, "Exit CPackageExecutor::KillProcess().");
    return 1;
}

HWND CPackageExecutor::FindProcessWindow(DWORD dwProcessId)
{
    // Bounded: the Z order may change while it is walked, and the walk could then cycle.
    int nLeft = 65536;
    for (HWND hWnd = GetTopWindow(nullptr); hWnd && nLeft > 0; hWnd = GetWindow(hWnd, GW_HWNDNEXT), --nLeft) {
        DWORD dwOwner = 0;
        GetWindowThreadProcessId(hWnd, &dwOwner);
        if (dwOwner == dwProcessId)
            return hWnd;
    }
    return nullptr;
}

int32_t CPackageExecutor::GetManagerToolPath(CStringW& strPath)
{
    wchar_t szTool[MAX_PATH] = {0};
    int32_t nCapacity = MAX_PATH;
    GetUIConfig()->GetString(L"IDS_PATH_MANAGER_TOOL", szTool, nCapacity);
    strPath = _strProgramFilesDir + szTool;
    return 1;
}

int32_t CPackageExecutor::CloseAppBeforeInstallation()
{
    CStringW strTool;
    GetManagerToolPath(strTool);
    KillProcess(strTool);
    return 1;
}

int32_t CPackageExecutor::StartAppAfterInstallation()
{
    CStringW strTool;
    GetManagerToolPath(strTool);
    wchar_t szCommand[kCommandChars] = {0};
    _snwprintf(szCommand, kCommandChars, L"\"%s\" /RunMode AutoRun", strTool.GetString());
    szCommand[kCommandChars - 1] = L'\0';
    OVLOG(OV_LOG_INFO, "Quit CPackageExecutor::StartAppAfterInstallation(), Create process, command line: %s.",
          Ansi(szCommand).c_str());

    // The tool starts as the signed-in user, in its own folder, not in the installer's
    // temporary one, and its path goes in as the application name so that a blank in it
    // cannot split it.
    wchar_t szFolder[MAX_PATH] = {0};
    if (!GetParentFolder(strTool, szFolder, MAX_PATH)) {
        SetLastError(ERROR_BAD_PATHNAME);
    } else {
        const UserStart start = CUserProcess::Start(strTool, szCommand, szFolder, SW_HIDE);
        if (start == UserStart::Started)
            return 1;
        if (start == UserStart::NoUserShell)
            return 0;  // said so already
    }
    OVLOG(OV_LOG_ERROR, "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
          (int)GetLastError());
    return 0;
}

int32_t CPackageExecutor::OpenUrl(const wchar_t* pszUrl)
{
    if (!IsWebAddress(pszUrl)) {
        OVLOG(OV_LOG_WARNING, "CPackageExecutor::OpenUrl()->Not an http or https address, not opened: %s.",
              pszUrl ? Ansi(pszUrl).c_str() : "(none)");
        return 0;
    }
    wchar_t szBrowser[MAX_PATH] = {0};
    wchar_t szFolder[MAX_PATH] = {0};
    GetBrowserPath(_strProgramFilesDir, szBrowser, MAX_PATH);
    GetParentFolder(szBrowser, szFolder, MAX_PATH);
    // The browser runs as the signed-in user, with the address as its one argument.
    const std::wstring strCommand = L"\"" + std::wstring(szBrowser) + L"\" " + pszUrl;
    const UserStart start = CUserProcess::Start(szBrowser, strCommand.c_str(), szFolder, SW_SHOWNORMAL);
    if (start == UserStart::Started)
        return 1;
    if (start == UserStart::NoUserShell)
        return 0;  // said so already
    OVLOG(OV_LOG_INFO, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: %d.",
          (int)GetLastError());
    return 0;
}

int32_t CPackageExecutor::OpenUrlWhenInstalled()
{
    int32_t nOpenUrl = 0;
    GetUIConfig()->GetConst(L"OpenUrlWhenInstalled", nOpenUrl, 0);
    if (nOpenUrl & 0x1) {
        wchar_t szUrl[kUrlChars] = {0};
        int32_t nCapacity = kUrlChars;
        // Without its address the browser would only show its start page.
        if (GetUIConfig()->GetString(L"IDS_URL", szUrl, nCapacity) && szUrl[0])
            OpenUrl(szUrl);
    }
    return 1;
}

void CPackageExecutor::RebuildIconCache()
{
    // The shell may load its libraries for the notice: not with redirection off.
    CFsRedirectionOn redirection;
    SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
}
