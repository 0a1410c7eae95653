// COM components are registered by the system's regsvr32 of the component's bitness,
// run silently in a hidden process; the installer never loads a component itself.
#include <windows.h>
#include <wchar.h>

#include "config/TextValue.h"
#include "engine/PackageExecutor.h"
#include "engine/Registration.h"
#include "log/OvLog.h"
#include "util/SystemInfo.h"

namespace {

const int kCommandChars = 520;

}  // namespace

// On 64-bit Windows System32 is the native folder only while WOW64 file-system
// redirection is suspended, as it is during the installation sequences.
RegisterCommandResult BuildRegisterCommand(const wchar_t* pszPath, bool is64Bit, int32_t nRegister, bool bWow64,
                                           const wchar_t* pszWindowsDir, CRegisterCommand& command)
{
    if (is64Bit && !bWow64)
        return RegisterCommandNoTool;
    wchar_t szTool[MAX_PATH] = {0};
    const wchar_t* pszFolder = (bWow64 && !is64Bit) ? L"\\SysWow64" : L"\\System32";
    _snwprintf(szTool, MAX_PATH, L"%s%s\\regsvr32.exe", pszWindowsDir ? pszWindowsDir : L"", pszFolder);
    szTool[MAX_PATH - 1] = L'\0';

    // The tool runs elevated: it starts in the component's folder, never in the
    // installer's (the user's temporary folder), so it picks up no library planted there.
    const wchar_t* pszSlash = pszPath ? wcsrchr(pszPath, L'\\') : nullptr;
    if (!pszSlash)
        return RegisterCommandNotFullPath;
    const size_t cchFolder = pszSlash - pszPath + 1;  // the backslash stays: "C:\" is a folder, "C:" is not
    if (cchFolder >= MAX_PATH)
        return RegisterCommandTooLong;

    wchar_t szCommand[kCommandChars] = {0};
    const int nLength = _snwprintf(szCommand, kCommandChars, L"%s%s /s \"%s\"", szTool, nRegister ? L"" : L" /u ",
                                   pszPath);
    // A cut command line would name another file.
    if (nLength < 0 || nLength >= kCommandChars)
        return RegisterCommandTooLong;
    command.strTool = szTool;
    command.strCommandLine = szCommand;
    command.strFolder.assign(pszPath, cchFolder);
    return RegisterCommandReady;
}

RegisterCommandResult GetRegisterCommand(const wchar_t* pszPath, bool is64Bit, int32_t nRegister,
                                         CRegisterCommand& command)
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    return BuildRegisterCommand(pszPath, is64Bit, nRegister, IsWow64() != 0, szWindows, command);
}

int32_t RegisterFile(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    CRegisterCommand command;
    switch (GetRegisterCommand(pszPath, is64Bit, nRegister, command)) {
    case RegisterCommandReady:
        break;
    case RegisterCommandNoTool:
        return 0;
    case RegisterCommandNotFullPath:
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Not a full path: %s.",
              CTextValue(pszPath, CP_ACP).GetAnsi());
        return 0;
    case RegisterCommandTooLong:
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RegisterFile->Path too long: %s.", CTextValue(pszPath, CP_ACP).GetAnsi());
        return 0;
    }
    OVLOG(OV_LOG_INFO, "CPackageExecutor::RegisterFile(), Create process, command line: %s.",
          CTextValue(command.strCommandLine.c_str(), CP_ACP).GetAnsi());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // The tool's path goes in as the application name: a blank in it cannot split it.
    if (!CreateProcessW(command.strTool.c_str(), &command.strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        command.strFolder.c_str(), &startup, &process)) {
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
