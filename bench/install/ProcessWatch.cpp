/*
 * Keeps a growing list of processes whose executable file name begins with one of the prefixes,
 * and folds their memory peaks into two running maxima. Each process is opened once, with query,
 * memory-read and wait rights. Poll rescans the process list at most every 25 ms through a
 * Toolhelp snapshot, then samples each process that is still running. Processes that have ended
 * stay in the list, so AllEnded, ProcessIds and Names still cover them. Their handles stay open
 * until the destructor closes them.
 */
#include "bench/install/ProcessWatch.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "bench/BenchClock.h"

namespace {

// A snapshot of every process costs more than one memory sample, so Find runs at most once per 25
// ms while Sample runs on every Poll.
const double FIND_EVERY_SECONDS = 0.025;

}  // namespace

CProcessWatch::CProcessWatch(std::vector<std::wstring> prefixes)
    : _prefixes(std::move(prefixes))
{
}

CProcessWatch::~CProcessWatch()
{
    for (Watched& w : _processes)
        CloseHandle(w.hProcess);
}

void CProcessWatch::Find()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32FirstW(hSnapshot, &entry); bMore; bMore = Process32NextW(hSnapshot, &entry)) {
        bool bKnown = false;
        for (const Watched& w : _processes)
            bKnown = bKnown || w.dwId == entry.th32ProcessID;
        if (bKnown)
            continue;
        for (const std::wstring& strPrefix : _prefixes) {
            // Compares only as many characters as the prefix holds, case ignored: prefix "Au_"
            // matches both "Au_.exe" and "au_1.exe".
            if (_wcsnicmp(entry.szExeFile, strPrefix.c_str(), strPrefix.size()) != 0)
                continue;
            HANDLE hProcess = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                          entry.th32ProcessID);
            // A process that cannot be opened is not added, and because its id stays unknown it is
            // tried again at the next Find.
            if (hProcess)
                _processes.push_back({entry.th32ProcessID, hProcess, entry.szExeFile});
            // One matching prefix is enough; the other prefixes are not tried for the same entry.
            break;
        }
    }
    CloseHandle(hSnapshot);
}

void CProcessWatch::Sample(HANDLE hProcess)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(hProcess, &counters, sizeof(counters)))
        return;
    // Both counters are already each process's own peak, so taking the larger keeps the peak of
    // the biggest single process, not a sum over processes.
    if (counters.PeakWorkingSetSize > _u8PeakWorkingSet)
        _u8PeakWorkingSet = counters.PeakWorkingSetSize;
    if (counters.PeakPagefileUsage > _u8PeakPrivate)
        _u8PeakPrivate = counters.PeakPagefileUsage;
}

void CProcessWatch::Poll()
{
    const double dNow = BenchNow();
    if (dNow - _dLastFind >= FIND_EVERY_SECONDS) {
        _dLastFind = dNow;
        Find();
    }
    for (const Watched& w : _processes) {
        // Only a process that is still running is sampled, so a peak it reaches after the last
        // Poll before it exits is not counted.
        if (WaitForSingleObject(w.hProcess, 0) == WAIT_TIMEOUT)
            Sample(w.hProcess);
    }
}

// Also true when nothing has been found yet; AnyFound tells the two cases apart.
bool CProcessWatch::AllEnded()
{
    for (const Watched& w : _processes) {
        if (WaitForSingleObject(w.hProcess, 0) == WAIT_TIMEOUT)
            return false;
    }
    return true;
}

std::vector<DWORD> CProcessWatch::ProcessIds() const
{
    std::vector<DWORD> ids;
    for (const Watched& w : _processes)
        ids.push_back(w.dwId);
    return ids;
}

std::wstring CProcessWatch::Names() const
{
    std::wstring strNames;
    for (const Watched& w : _processes)
        strNames += (strNames.empty() ? L"" : L", ") + w.strName;
    return strNames;
}
