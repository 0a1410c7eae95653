/*
 * Starts a command line with CreateProcessW and polls it every 10 ms from this process instead of
 * waiting once. While it runs, its memory peaks are sampled, a CProcessWatch is polled and its
 * windows are looked for. Run and RunToFirstWindow share Start, Sample, FindVisibleWindow and
 * Finish. Finish comes last in both, since it reads the exit code and closes both handles. A
 * process that fails to start returns an outcome with bStarted false and every other field at its
 * default.
 */
#include "bench/install/ChildProcess.h"

#include <psapi.h>

#include <vector>

#include "bench/install/BenchFiles.h"
#include "bench/install/ProcessWatch.h"

namespace {

const DWORD SAMPLE_MS = 10;
const DWORD CLOSE_WAIT_MS = 15000;
const double WINDOW_LOOK_SECONDS = 0.2;

bool Start(const std::wstring& strCommandLine, PROCESS_INFORMATION& pi)
{
    // CreateProcessW may write into its command line, so it gets a writable copy ending in a zero.
    std::vector<wchar_t> commandLine(strCommandLine.begin(), strCommandLine.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) !=
           FALSE;
}

// Keeps the largest value seen of each counter; a failed query leaves the outcome unchanged.
void Sample(HANDLE hProcess, ChildOutcome& outcome)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(hProcess, &counters, sizeof(counters)))
        return;
    if (counters.PeakWorkingSetSize > outcome.u8PeakWorkingSet)
        outcome.u8PeakWorkingSet = counters.PeakWorkingSetSize;
    if (counters.PeakPagefileUsage > outcome.u8PeakPagefile)
        outcome.u8PeakPagefile = counters.PeakPagefileUsage;
}

struct WindowSearch {
    DWORD dwProcessId;
    HWND hFound;
};

// Callback for EnumWindows. Returning FALSE stops the enumeration at the first visible window of
// the process, which then stays in hFound.
BOOL CALLBACK FindVisibleWindow(HWND hWnd, LPARAM lParam)
{
    WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == pSearch->dwProcessId && IsWindowVisible(hWnd)) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

void Finish(PROCESS_INFORMATION& pi, ChildOutcome& outcome)
{
    GetExitCodeProcess(pi.hProcess, &outcome.dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace

ChildOutcome CChildProcess::Run(const std::wstring& strCommandLine, DWORD dwTimeoutMs, CProcessWatch* pWatch,
                                bool bStopAtWindow)
{
    ChildOutcome outcome;
    PROCESS_INFORMATION pi = {};
    const double t0 = BenchNow();
    if (!Start(strCommandLine, pi))
        return outcome;
    outcome.bStarted = true;
    double dLastLook = t0;
    WindowSearch search = {pi.dwProcessId, nullptr};
    for (;;) {
        Sample(pi.hProcess, outcome);
        if (pWatch)
            pWatch->Poll();
        // Waiting on the process handle doubles as the 10 ms pause between samples.
        if (WaitForSingleObject(pi.hProcess, SAMPLE_MS) == WAIT_OBJECT_0)
            break;
        // Windows are enumerated at most once per 0.2 s, not at every 10 ms sample.
        if (bStopAtWindow && BenchNow() - dLastLook >= WINDOW_LOOK_SECONDS) {
            dLastLook = BenchNow();
            EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
            if (search.hFound) {
                outcome.bWindowShown = true;
                wchar_t szTitle[256] = {0};
                GetWindowTextW(search.hFound, szTitle, 256);
                outcome.strWindowTitle = szTitle;
                PostMessageW(search.hFound, WM_CLOSE, 0, 0);
                // A process still running 15 s after WM_CLOSE is terminated, and its exit code is
                // then 1.
                if (WaitForSingleObject(pi.hProcess, CLOSE_WAIT_MS) != WAIT_OBJECT_0) {
                    TerminateProcess(pi.hProcess, 1);
                    WaitForSingleObject(pi.hProcess, CLOSE_WAIT_MS);
                }
                break;
            }
        }
        // Elapsed seconds times 1000 is compared with the limit in milliseconds. A limit of 5000
        // ends the run at the first check past 5 s, and the terminated process exits with code 1.
        if ((BenchNow() - t0) * 1000 > dwTimeoutMs) {
            outcome.bTimedOut = true;
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, CLOSE_WAIT_MS);
            break;
        }
    }
    // Measured before Finish, so closing the handles is not counted in the time.
    outcome.dSeconds = BenchNow() - t0;
    Finish(pi, outcome);
    return outcome;
}

ChildOutcome CChildProcess::RunToFirstWindow(const std::wstring& strCommandLine, DWORD dwTimeoutMs)
{
    ChildOutcome outcome;
    PROCESS_INFORMATION pi = {};
    const double t0 = BenchNow();
    if (!Start(strCommandLine, pi))
        return outcome;
    outcome.bStarted = true;
    WindowSearch search = {pi.dwProcessId, nullptr};
    for (;;) {
        Sample(pi.hProcess, outcome);
        // The window is looked for before each wait, so a window already shown ends the loop
        // without another 10 ms wait.
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.hFound) {
            outcome.dSeconds = BenchNow() - t0;
            outcome.bWindowShown = true;
            wchar_t szTitle[256] = {0};
            GetWindowTextW(search.hFound, szTitle, 256);
            outcome.strWindowTitle = szTitle;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, SAMPLE_MS) == WAIT_OBJECT_0) {
            outcome.dSeconds = BenchNow() - t0;
            break;
        }
        if ((BenchNow() - t0) * 1000 > dwTimeoutMs) {
            outcome.dSeconds = BenchNow() - t0;
            outcome.bTimedOut = true;
            break;
        }
    }
    // Closed as the user would close it, so that the installer cleans up after itself.
    if (search.hFound)
        PostMessageW(search.hFound, WM_CLOSE, 0, 0);
    // With a window, it waits up to 15 s for the process to go. With none (it exited or timed
    // out), the wait is 0 ms, so a process still running after the timeout is terminated at once.
    if (WaitForSingleObject(pi.hProcess, search.hFound ? CLOSE_WAIT_MS : 0) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, CLOSE_WAIT_MS);
    }
    Finish(pi, outcome);
    return outcome;
}

std::wstring OwnProgram()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    // Quoted so that a path with spaces stays a single argument in a command line.
    return L"\"" + std::wstring(szPath) + L"\"";
}
