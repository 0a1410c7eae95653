// One installer (or bench child) run as a process of its own, watched from outside:
// its wall time from creation to exit, its peak memory, and when asked the time until
// it shows its first window.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>

class CProcessWatch;

struct ChildOutcome {
    bool bStarted = false;
    bool bTimedOut = false;
    DWORD dwExitCode = 0;
    double dSeconds = 0;             // creation to exit (or to the first window)
    uint64_t u8PeakWorkingSet = 0;   // PeakWorkingSetSize
    uint64_t u8PeakPagefile = 0;     // PeakPagefileUsage: private memory committed
    bool bWindowShown = false;
    std::wstring strWindowTitle;
};

class CChildProcess {
public:
    // Runs the command line to its end (killed after dwTimeoutMs), sampling its
    // memory counters all along: the last sample before it ends holds its peaks.
    // pWatch is polled with every sample. With bStopAtWindow a run that shows a visible
    // top-level window (a switch it does not know, so it asks) gets bWindowShown, and
    // the window is closed as in RunToFirstWindow; it is looked for every 200 ms.
    static ChildOutcome Run(const std::wstring& strCommandLine, DWORD dwTimeoutMs, CProcessWatch* pWatch = nullptr,
                            bool bStopAtWindow = false);

    // Starts the command line and waits for a visible top-level window of the
    // process; dSeconds is the time to it. The window is then closed (the process is
    // ended when it does not go within a few seconds). A process that ends first, or
    // shows nothing within dwTimeoutMs, reports bWindowShown false.
    static ChildOutcome RunToFirstWindow(const std::wstring& strCommandLine, DWORD dwTimeoutMs);
};

// The quoted path of this program, for its own child runs.
std::wstring OwnProgram();
