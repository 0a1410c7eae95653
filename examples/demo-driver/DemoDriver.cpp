// demo-driver COMMAND ARGS...: the entry point and what every command shares.
#include "examples/demo-driver/DemoDriver.h"

#include "tests/guidriver/GuiDriver.h"

// Joins args from index nFirst onward with single spaces. An argument is quoted only when it has a
// space and no quote, so {"run", "a b", "c"} with nFirst 1 gives "\"a b\" c", and an argument that
// already holds quotes goes through as given.
std::wstring JoinArguments(const std::vector<std::wstring>& args, size_t nFirst)
{
    std::wstring strLine;
    for (size_t i = nFirst; i < args.size(); ++i) {
        if (i > nFirst)
            strLine += L" ";
        const bool bQuote = args[i].find(L' ') != std::wstring::npos && args[i].find(L'"') == std::wstring::npos;
        strLine += bQuote ? L"\"" + args[i] + L"\"" : args[i];
    }
    return strLine;
}

std::wstring ExitCodeText(DWORD dwCode)
{
    // Any code without a case here keeps this meaning; 3010 gives "3010 (done, a restart is needed
    // to finish)".
    const wchar_t* pszMeaning = L"unknown to the installer";
    switch (dwCode) {
    case 0:
        pszMeaning = L"installed or uninstalled";
        break;
    case 3010:
        pszMeaning = L"done, a restart is needed to finish";
        break;
    case 1602:
        pszMeaning = L"cancelled or declined";
        break;
    case 1603:
        pszMeaning = L"failed";
        break;
    case 1638:
        pszMeaning = L"a newer version is installed";
        break;
    case 1618:
        pszMeaning = L"another instance is running";
        break;
    }
    return std::to_wstring(dwCode) + L" (" + pszMeaning + L")";
}

// ---- CChildProcess ----

CChildProcess::~CChildProcess()
{
    if (!_hProcess)
        return;
    // A process still running is ended with code 0xDEAD and given up to 10 s to go before its
    // handle is closed, so a child a command has given up on does not outlive it.
    if (!Wait(0)) {
        TerminateProcess(_hProcess, 0xDEAD);
        WaitForSingleObject(_hProcess, 10000);
    }
    CloseHandle(_hProcess);
}

bool CChildProcess::Start(const std::wstring& strProgram, const std::wstring& strArgs)
{
    // The program is quoted so that a path with spaces stays one token; strArgs is added exactly
    // as given.
    std::wstring strCommand = L"\"" + strProgram + L"\"";
    if (!strArgs.empty())
        strCommand += L" " + strArgs;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        Err(L"demo-driver: CreateProcessW failed for " + strCommand + L", last error " +
            std::to_wstring(GetLastError()) + L"\n");
        return false;
    }
    // Only the process handle is needed; the thread handle is closed at once.
    CloseHandle(pi.hThread);
    _hProcess = pi.hProcess;
    _dwPid = pi.dwProcessId;
    return true;
}

bool CChildProcess::Attach(DWORD dwPid)
{
    // SYNCHRONIZE serves Wait, the query right serves ExitCode and ImagePath, and
    // PROCESS_TERMINATE serves the destructor.
    _hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, dwPid);
    if (!_hProcess) {
        Err(L"demo-driver: OpenProcess failed for process " + std::to_wstring(dwPid) + L", last error " +
            std::to_wstring(GetLastError()) + L"\n");
        return false;
    }
    _dwPid = dwPid;
    return true;
}

bool CChildProcess::Wait(DWORD dwTimeoutMs) const
{
    // False with no handle, on a timeout or on a failed wait; Wait(0) only polls.
    return _hProcess && WaitForSingleObject(_hProcess, dwTimeoutMs) == WAIT_OBJECT_0;
}

DWORD CChildProcess::ExitCode() const
{
    // Stays 0xFFFFFFFF without a handle; a process that is still running reports STILL_ACTIVE
    // (259).
    DWORD dwCode = 0xFFFFFFFF;
    if (_hProcess)
        GetExitCodeProcess(_hProcess, &dwCode);
    return dwCode;
}

std::wstring CChildProcess::ImagePath() const
{
    wchar_t szPath[MAX_PATH] = {0};
    DWORD cch = MAX_PATH;
    // Empty when there is no handle or the query fails.
    return _hProcess && QueryFullProcessImageNameW(_hProcess, 0, szPath, &cch) ? szPath : L"";
}

// ---- CShooter ----

bool CShooter::Shoot(HWND hWnd, const wchar_t* pszName, const std::wstring& strWhat, DWORD dwPaintMs)
{
    // With no folder no picture is taken, and the call still counts as a success.
    if (_strFolder.empty())
        return true;
    // Dispatches this thread's messages for dwPaintMs first, so the window can paint before the
    // picture is taken.
    guidriver::WaitUntil([] { return false; }, dwPaintMs, true);
    const std::wstring strFile = std::wstring(pszName) + L".png";
    if (!guidriver::SaveWindowShot(hWnd, (_strFolder + L"\\" + strFile).c_str())) {
        Err(L"demo-driver: the picture " + strFile + L" could not be saved\n");
        return false;
    }
    // The file name is padded to 26 columns, with at least one space before the description.
    Out(strFile + std::wstring(strFile.size() < 26 ? 26 - strFile.size() : 1, L' ') + strWhat + L"\n");
    return true;
}

namespace {
// The exit code as a file: started through a Wine desktop's explorer, which neither
// passes the code on nor ends while another program has a window on the desktop, the
// driver tells its end this way. Written under another name first, so that a reader
// never sees half of it.
void WriteStatus(const std::wstring& strFile, int nCode)
{
    const std::wstring strPart = strFile + L".part";
    HANDLE hFile = CreateFileW(strPart.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        Err(L"demo-driver: cannot write " + strPart + L", last error " + std::to_wstring(GetLastError()) + L"\n");
        return;
    }
    const std::string strCode = std::to_string(nCode) + "\n";
    DWORD dwWritten = 0;
    WriteFile(hFile, strCode.data(), (DWORD)strCode.size(), &dwWritten, nullptr);
    CloseHandle(hFile);
    // Replaces a status file left from an earlier run.
    if (!MoveFileExW(strPart.c_str(), strFile.c_str(), MOVEFILE_REPLACE_EXISTING))
        Err(L"demo-driver: cannot write " + strFile + L", last error " + std::to_wstring(GetLastError()) + L"\n");
}
}  // namespace

// demo-driver [--status FILE] COMMAND ARGS...
int wmain(int argc, wchar_t** argv)
{
    CConsoleTool tool(L"demo-driver", L"[--status FILE]",
                      L"  --status FILE  writes the exit code into FILE at the end\n");
    // "demo-driver --status s.txt run x.exe" runs Run(2, {"run", "x.exe"}), writes that code to
    // s.txt and returns it as well. "--status" with no file after it falls through and is taken as
    // the command.
    if (argc >= 3 && !wcscmp(argv[1], L"--status")) {
        const int nCode = tool.Run(argc - 3, argv + 3);
        WriteStatus(argv[2], nCode);
        return nCode;
    }
    return tool.Run(argc - 1, argv + 1);
}
