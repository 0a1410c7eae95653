// Processes that an installer starts and does not wait for (an uninstaller's copy of
// itself), found by the start of their file name and watched for their peak memory.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

class CProcessWatch {
public:
    // Watches processes whose executable's file name starts with one of the prefixes
    // (case ignored), from the first Poll on.
    explicit CProcessWatch(std::vector<std::wstring> prefixes);
    ~CProcessWatch();
    CProcessWatch(const CProcessWatch&) = delete;
    CProcessWatch& operator=(const CProcessWatch&) = delete;

    // Looks for new processes (at most every few tens of milliseconds) and samples the
    // memory of those found.
    void Poll();
    // Whether one was found, and whether all that were found have ended.
    bool AnyFound() const { return !_processes.empty(); }
    bool AllEnded();
    std::vector<DWORD> ProcessIds() const;
    // The largest peaks of any one watched process.
    uint64_t PeakWorkingSet() const { return _u8PeakWorkingSet; }
    uint64_t PeakPrivate() const { return _u8PeakPrivate; }
    // The file names seen ("Au_.exe"), for the report.
    std::wstring Names() const;

private:
    struct Watched {
        DWORD dwId;
        HANDLE hProcess;
        std::wstring strName;
    };
    void Find();
    void Sample(HANDLE hProcess);

    std::vector<std::wstring> _prefixes;
    std::vector<Watched> _processes;
    double _dLastFind = 0;
    uint64_t _u8PeakWorkingSet = 0;
    uint64_t _u8PeakPrivate = 0;
};
