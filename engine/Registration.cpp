// COM components are registered by the system's regsvr32 of the component's bitness,
// run silently in a hidden process; the installer never loads a component itself.
#include <windows.h>
#include <wchar.h>

#include "config/TextValue.h"
#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "util/SystemInfo.h"

namespace {

const int kCommandChars = 520;

// The regsvr32 matching the component; false when none applies (a 64-bit component on
// 32-bit Windows). On 64-bit Windows System32 is the native folder only while WOW64
// file-system redirection is suspended, as it is during the installation sequences.
bool GetRegistrationTool(bool is64Bit, wchar_t* pszTool, size_t cchTool)
{
    const bool bWow64 = IsWow64() != 0;
    if (is64Bit && !bWow64)
        return false;
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    const wchar_t* pszFolder = (bWow64 && !is64Bit) ? L"\\SysWow64" : L"\\System32";
    _snwprintf(pszTool, cchTool, L"%s%s\\regsvr32.exe", szWindows, pszFolder);
    pszTool[cchTool - 1] = L'\0';
    return true;
}

} // namespace

int32_t RegisterFile(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    wchar_t szTool[MAX_PATH] = {0};
    if (!GetRegistrationTool(is64Bit, szTool, MAX_PATH))
        return 0;

    // The tool runs elevated: it starts in the component's folder, never in the
    // installer's (the user's temporary folder), so it picks up no library planted there.
    const wchar_t* pszSlash = pszPath ? wcsrchr(pszPath, L'\\') : nullptr;
    if (!pszSlash) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Not a full path: %s.",
              CTextValue(pszPath, CP_ACP).GetAnsi());
        return 0;
    }
    wchar_t szFolder[MAX_PATH] = {0};
    const size_t cchFolder = pszSlash - pszPath + 1;  // the backslash stays: "C:\" is a folder, "C:" is not
    if (cchFolder >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Path too long: %s.", CTextValue(pszPath, CP_ACP).GetAnsi());
        return 0;
    }
    wmemcpy(szFolder, pszPath, cchFolder);

    wchar_t szCommand[kCommandChars] = {0};
    const int nLength = _snwprintf(szCommand, kCommandChars, L"%s%s /s \"%s\"", szTool, nRegister ? L"" : L" /u ",
                                   pszPath);
    // A cut command line would name another file.
    if (nLength < 0 || nLength >= kCommandChars) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Path too long: %s.", CTextValue(pszPath, CP_ACP).GetAnsi());
        return 0;
    }
    OVLOG(OV_LOG_INFO, "CPackageExecutor::RegisterFile(), Create process, command line: %s.",
          CTextValue(szCommand, CP_ACP).GetAnsi());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // The tool's path goes in as the application name: a blank in it cannot split it.
    if (!CreateProcessW(szTool, szCommand, nullptr, nullptr, FALSE, 0, nullptr, szFolder, &startup, &process)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Failed to call CreateProcess, last error: %d.",
              (int)GetLastError());
        return 0;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, 5000);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(process.hProcess, &dwExitCode);
    OVLOG(OV_LOG_INFO, "CPackageExecutor::RegisterFile->register result code: %d, last error: %d.", (int)dwExitCode,
          (int)GetLastError());
    CloseHandle(process.hProcess);
    return 1;
}
