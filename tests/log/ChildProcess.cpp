/*
 * Runs a named function in a fresh copy of the test executable. Functions are registered by name
 * through ChildRegistration objects. StartChild relaunches the module with --child, the name and
 * quoted arguments. In that process the global gtest environment's SetUp finds the name, runs the
 * function and exits with its return value before any test runs, and WaitChild collects that value
 * as the exit code.
 */
#include "tests/log/ChildProcess.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <map>

namespace {

std::map<std::wstring, ChildFunction>& Registry()
{
    // A function-local static is constructed on first use, so registrations made while other files
    // are statically initialised find it ready.
    static std::map<std::wstring, ChildFunction> s_registry;
    return s_registry;
}

class ChildDispatch : public testing::Environment {
public:
    void SetUp() override
    {
        int nArgs = 0;
        LPWSTR* ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
        if (!ppszArgs)
            return;
        if (nArgs >= 3 && std::wstring(ppszArgs[1]) == L"--child") {
            auto it = Registry().find(ppszArgs[2]);
            std::vector<std::wstring> vecArgs(ppszArgs + 3, ppszArgs + nArgs);
            LocalFree(ppszArgs);
            // An unknown name exits with 99; otherwise the function's return value becomes the
            // exit code.
            ExitProcess(it == Registry().end() ? 99 : static_cast<UINT>(it->second(vecArgs)));
        }
        LocalFree(ppszArgs);
    }
};

// Initialising this namespace-scope constant registers the environment during static
// initialisation, before RUN_ALL_TESTS calls its SetUp.
testing::Environment* const g_pDispatch = testing::AddGlobalTestEnvironment(new ChildDispatch);

} // namespace

ChildRegistration::ChildRegistration(const wchar_t* pszName, ChildFunction pfnChild)
{
    Registry()[pszName] = pfnChild;
}

HANDLE StartChild(const wchar_t* pszName, const std::vector<std::wstring>& vecArgs)
{
    wchar_t szExe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strCmd = L"\"" + std::wstring(szExe) + L"\" --child " + pszName;
    for (const std::wstring& strArg : vecArgs)
        strCmd += L" \"" + strArg + L"\"";
    // The child's own test banner would mix into the parent's output.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    // The NUL handle is inheritable, and inheritance is requested only when it opened, so the
    // child receives it as all three standard handles.
    HANDLE hNul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (hNul != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = hNul;
    }
    PROCESS_INFORMATION pi = {};
    const BOOL bStarted = CreateProcessW(szExe, &strCmd[0], nullptr, nullptr, hNul != INVALID_HANDLE_VALUE, 0,
                                         nullptr, nullptr, &si, &pi);
    if (hNul != INVALID_HANDLE_VALUE)
        CloseHandle(hNul);
    if (!bStarted)
        return nullptr;
    // Only the process handle is kept; the caller owns it and WaitChild closes it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int WaitChild(HANDLE hProcess)
{
    if (!hProcess)
        return -1;
    DWORD dwCode = static_cast<DWORD>(-1);
    // Waits up to 300000 ms, five minutes; a timeout or a failed exit-code read yields -1.
    if (WaitForSingleObject(hProcess, 300000) != WAIT_OBJECT_0 || !GetExitCodeProcess(hProcess, &dwCode))
        dwCode = static_cast<DWORD>(-1);
    CloseHandle(hProcess);
    return static_cast<int>(dwCode);
}

std::wstring ToWide(const std::string& str)
{
    // Each char becomes one wchar_t by value, with no code-page conversion; ToNarrow casts each
    // wchar_t back to a char.
    return std::wstring(str.begin(), str.end());
}

std::string ToNarrow(const std::wstring& str)
{
    std::string strOut;
    for (wchar_t ch : str)
        strOut += static_cast<char>(ch);
    return strOut;
}
