// Runs the vantor-inspect of this build tree (VANTOR_INSPECT_EXE) and collects its
// exit code and output.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

struct CInspectResult {
    // Left at this value when a pipe or the process cannot be created.
    DWORD u4ExitCode = 0xFFFFFFFF;
    std::string strOut;
    std::string strErr;
};

inline CInspectResult RunInspect(const std::wstring& strArgs)
{
    CInspectResult result;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOutRead, hOutWrite, hErrRead, hErrWrite;
    if (!CreatePipe(&hOutRead, &hOutWrite, &sa, 0) || !CreatePipe(&hErrRead, &hErrWrite, &sa, 0))
        return result;
    // Only the write ends are inherited, so the reads see end of file once the child's copies are
    // closed.
    SetHandleInformation(hOutRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(hErrRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hOutWrite;
    si.hStdError = hErrWrite;
    PROCESS_INFORMATION pi = {};
    std::wstring strCommand = L"\"" VANTOR_INSPECT_EXE L"\" " + strArgs;
    BOOL bStarted = CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Closing the parent's write ends is needed for ReadFile to report end of file. It happens
    // before bStarted is checked, so a failed start drains nothing and returns at once.
    CloseHandle(hOutWrite);
    CloseHandle(hErrWrite);
    auto drain = [](HANDLE hRead, std::string* pText) {
        char buffer[4096];
        DWORD dwRead = 0;
        while (ReadFile(hRead, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead)
            pText->append(buffer, dwRead);
    };
    // Standard error is drained on its own thread while standard output is read here, so a child
    // that fills one pipe is not blocked while the other is being read.
    std::thread errThread(drain, hErrRead, &result.strErr);
    drain(hOutRead, &result.strOut);
    errThread.join();
    CloseHandle(hOutRead);
    CloseHandle(hErrRead);
    // The C runtime writes text-mode line ends; compare lines, not their ends.
    for (std::string* pText : {&result.strOut, &result.strErr}) {
        size_t uAt;
        // Erases only the '\r' of each "\r\n", leaving '\n' line ends.
        while ((uAt = pText->find("\r\n")) != std::string::npos)
            pText->erase(uAt, 1);
    }
    if (!bStarted)
        return result;
    // Waits at most 60 seconds; the exit code is read whether or not the wait ended.
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &result.u4ExitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}
