// Records per second into the trace ring (1 and 2 writer threads, 2 writer processes,
// each with a reader attached and consuming), against a bare 5120-byte copy per record
// (the bound) and against the log file sink of mode 2; and how long a write waits on a
// ring that stays full and behind a writer that died mid-copy.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"
#include "log/WinLogger.h"

namespace {

// Records per run, split evenly among the writers: with 2 writers, each writes 100000.
const uint32_t kRingRecords = 200000;
const uint32_t kFileRecords = 5000;

// The names carry the process id, so two benchmark runs at once do not share a ring; a writer
// process is given the parent's names on its command line instead of building its own.
struct RingNames {
    std::string strMutex = "{BenchRingMutex-" + std::to_string(GetCurrentProcessId()) + "}";
    std::string strRing = "{BenchRing-" + std::to_string(GetCurrentProcessId()) + "}";
};

double BareCopy(uint32_t u4Records)
{
    // The buffer holds as many slots as the ring, so the bare copy touches the same amount of
    // memory as the ring does.
    std::vector<uint8_t> vecSlots(static_cast<size_t>(OV_SHM_LOG_CAPACITY) * OV_RING_SLOT_SIZE);
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Bench.cpp", 1, "bench");
    const double dStart = BenchNow();
    for (uint32_t i = 0; i < u4Records; ++i) {
        // The mask wraps the index the way i % capacity would when OV_SHM_LOG_CAPACITY is a power
        // of two.
        memcpy(&vecSlots[static_cast<size_t>(i & (OV_SHM_LOG_CAPACITY - 1)) * OV_RING_SLOT_SIZE], &record,
               sizeof(record));
        record.nLine = static_cast<int32_t>(i);
    }
    // Records per second; the record is built before the clock starts, so only the copies are
    // timed.
    return u4Records / (BenchNow() - dStart);
}

struct WriterArgs {
    const RingNames* pNames;
    uint32_t u4Records;
    HANDLE hStart;
};

DWORD WINAPI WriterThread(void* pv)
{
    const WriterArgs* pArgs = static_cast<WriterArgs*>(pv);
    // Each writer thread gets its own logger object on the shared ring, opened with false, while
    // the reader opens with true.
    COvShmLogger writer(pArgs->pNames->strMutex.c_str(), pArgs->pNames->strRing.c_str());
    if (!writer.Open(false))
        return 1;
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Bench.cpp", 1, "bench");
    // The manual-reset start event lines all writers up, so the time spent opening the ring falls
    // outside the timed span.
    WaitForSingleObject(pArgs->hStart, INFINITE);
    for (uint32_t i = 0; i < pArgs->u4Records; ++i) {
        record.nLine = static_cast<int32_t>(i);
        // The result of Write is not checked: the rate counts every attempt, and the reader's
        // count printed later shows how many records arrived.
        writer.Write(&record);
    }
    return 0;
}

// Shared between RingRun and its one reader thread; the Interlocked calls keep the updates atomic.
volatile LONG g_nReaderStop = 0;
volatile LONG g_nReaderCount = 0;

DWORD WINAPI ReaderThread(void* pv)
{
    COvShmLogger* pReader = static_cast<COvShmLogger*>(pv);
    TraceRecord record;
    for (;;) {
        // The stop flag is looked at only when a read finds nothing, so every record still in the
        // ring after the writers end is drained first.
        if (pReader->Read(&record) == 0)
            InterlockedIncrement(&g_nReaderCount);
        else if (g_nReaderStop)
            break;
        else
            SwitchToThread();
    }
    return 0;
}

// Writers (threads here, or processes) against one ring with a reader thread consuming.
double RingRun(int nWriters, bool bProcesses, uint32_t u4PerWriter, uint32_t& u4Read)
{
    RingNames names;
    COvShmLogger reader(names.strMutex.c_str(), names.strRing.c_str());
    if (!reader.Open(true))
        return 0;
    // Reset before each run, because the globals outlive it.
    g_nReaderStop = 0;
    g_nReaderCount = 0;
    HANDLE hReader = CreateThread(nullptr, 0, ReaderThread, &reader, 0, nullptr);
    // Manual reset and initially clear: one SetEvent releases every waiting writer and leaves the
    // event set.
    HANDLE hStart = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> vecWriters;
    // All writer threads share this one block; it stays alive until the wait below returns.
    WriterArgs args = {&names, u4PerWriter, hStart};
    double dStart = 0;
    if (!bProcesses) {
        for (int i = 0; i < nWriters; ++i)
            vecWriters.push_back(CreateThread(nullptr, 0, WriterThread, &args, 0, nullptr));
        // The threads open the ring before the clock starts; one still opening after 200 ms finds
        // the event already set and goes straight on, inside the timed span.
        Sleep(200); // let them open the ring
        dStart = BenchNow();
        SetEvent(hStart);
    } else {
        // Process start-up is part of the time: each writer writes far longer than it starts.
        wchar_t szExe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, szExe, MAX_PATH);
        dStart = BenchNow();
        for (int i = 0; i < nWriters; ++i) {
            // The command line is the quoted executable, --writer, the mutex name, the ring name
            // and the count, matching the argc == 5 check in wmain. The names hold only ASCII
            // characters, so widening them byte by byte keeps them intact.
            std::wstring strCmd = L"\"" + std::wstring(szExe) + L"\" --writer " +
                                  std::wstring(names.strMutex.begin(), names.strMutex.end()) + L" " +
                                  std::wstring(names.strRing.begin(), names.strRing.end()) + L" " +
                                  std::to_wstring(u4PerWriter);
            STARTUPINFOW si = {};
            si.cb = sizeof(si);
            PROCESS_INFORMATION pi = {};
            // A writer process that fails to start is not waited on.
            if (CreateProcessW(szExe, &strCmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                CloseHandle(pi.hThread);
                vecWriters.push_back(pi.hProcess);
            }
        }
    }
    // WaitForMultipleObjects takes at most 64 handles; these runs use 1 or 2.
    WaitForMultipleObjects(static_cast<DWORD>(vecWriters.size()), vecWriters.data(), TRUE, INFINITE);
    const double dSeconds = BenchNow() - dStart;
    // The reader is stopped only after every writer has ended, and it drains the ring before it
    // exits.
    InterlockedExchange(&g_nReaderStop, 1);
    WaitForSingleObject(hReader, INFINITE);
    u4Read = static_cast<uint32_t>(g_nReaderCount);
    for (HANDLE h : vecWriters)
        CloseHandle(h);
    CloseHandle(hReader);
    CloseHandle(hStart);
    reader.Close();
    // The rate counts records written, not records consumed: 2 writers of 100000 records in 0.5 s
    // give 400000 records/s.
    return nWriters * static_cast<double>(u4PerWriter) / dSeconds;
}

double FileSink(uint32_t u4Records, bool& bMadeFolder)
{
    // Only a folder made by this call is removed afterwards; an existing C:\Log is left in place.
    bMadeFolder = CreateDirectoryW(L"C:\\Log", nullptr) != FALSE;
    wchar_t szExe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strBase = wcsrchr(szExe, L'\\') + 1;
    const std::wstring strFile = L"C:\\Log\\" + strBase.substr(0, strBase.rfind(L'.')) + L"Log.dat";
    DeleteFileW(strFile.c_str());
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Bench.cpp", 1, "bench");
    const double dStart = BenchNow();
    for (uint32_t i = 0; i < u4Records; ++i)
        AppendTraceRecordToFile(&record);
    const double dRate = u4Records / (BenchNow() - dStart);
    DeleteFileW(strFile.c_str());
    if (bMadeFolder)
        RemoveDirectoryW(L"C:\\Log");
    return dRate;
}

// Milliseconds one write takes on a ring whose header is first put into a state by pfnSet.
double TimedWrite(void (*pfnSet)(RingHeader*), bool& bWritten)
{
    RingNames names;
    COvShmLogger writer(names.strMutex.c_str(), names.strRing.c_str());
    bWritten = false;
    if (!writer.Open(false))
        return 0;
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Bench.cpp", 1, "bench");
    // A first write happens before the header is altered, so the ring is already in use when its
    // state is forced.
    writer.Write(&record);
    // The header indices are edited directly: the state is forced, not reached by writing.
    pfnSet(writer.GetQueue()->GetHeader());
    const double dStart = BenchNow();
    // bWritten tells whether this write went through; main prints "dropped" when it did not.
    bWritten = writer.Write(&record);
    const double dMs = 1000 * (BenchNow() - dStart);
    writer.Close();
    return dMs;
}

// Full, with the read index at the commit index: no discard frees a slot.
void SetStuckFull(RingHeader* pHeader)
{
    // The read index equals the commit index, so nothing waits to be read, yet reserve sits
    // capacity - 1 ahead: with a capacity of 8 and commit at 10, read is 10 and reserve is 17.
    pHeader->u4Read = pHeader->u4Commit;
    pHeader->u4Reserve = pHeader->u4Commit + OV_SHM_LOG_CAPACITY - 1;
}

// A writer claimed the next slot and never published it.
void SetDeadWriter(RingHeader* pHeader)
{
    // One slot is reserved past commit and never committed, so the next write has to come after an
    // unpublished slot.
    pHeader->u4Reserve = pHeader->u4Commit + 1;
}

int WriterProcess(const wchar_t* pszMutex, const wchar_t* pszRing, const wchar_t* pszCount)
{
    RingNames names;
    names.strMutex.assign(pszMutex, pszMutex + wcslen(pszMutex));
    names.strRing.assign(pszRing, pszRing + wcslen(pszRing));
    // Created already signalled, so the lone writer starts at once; the parent's clock has been
    // running since before this process started.
    HANDLE hStart = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // _wtoi gives 0 for a count that is not a number, and the writer then writes nothing.
    WriterArgs args = {&names, static_cast<uint32_t>(_wtoi(pszCount)), hStart};
    return static_cast<int>(WriterThread(&args));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Child mode: RingRun starts this same executable with --writer and three more arguments.
    if (argc == 5 && wcscmp(argv[1], L"--writer") == 0)
        return WriterProcess(argv[2], argv[3], argv[4]);

    const double dBare = BareCopy(kRingRecords);
    printf("bare 5120-byte copy:              %12.0f records/s (the bound)\n", dBare);
    struct Run {
        const char* pszName;
        int nWriters;
        bool bProcesses;
    } runs[] = {{"ring, 1 writer thread:          ", 1, false},
                {"ring, 2 writer threads:         ", 2, false},
                {"ring, 2 writer processes:       ", 2, true}};
    for (const Run& run : runs) {
        uint32_t u4Read = 0;
        // Integer division keeps the total at 200000 for 1 or 2 writers.
        const uint32_t u4PerWriter = kRingRecords / run.nWriters;
        const double dRate = RingRun(run.nWriters, run.bProcesses, u4PerWriter, u4Read);
        // The share of the bound is the rate against the bare copy: half the bare rate prints
        // 50.0%.
        printf("%s %12.0f records/s  %5.1f%% of the bound  (reader consumed %u of %u)\n", run.pszName, dRate,
               100.0 * dRate / dBare, u4Read, u4PerWriter * run.nWriters);
    }
    bool bMadeFolder = false;
    const double dFile = FileSink(kFileRecords, bMadeFolder);
    printf("file sink (mode 2):               %12.0f records/s  %5.1f%% of the bound\n", dFile, 100.0 * dFile / dBare);
    bool bWritten = false;
    const double dStuck = TimedWrite(SetStuckFull, bWritten);
    printf("ring full, nothing to discard:    %12.1f ms for one write (%s)\n", dStuck, bWritten ? "written" : "dropped");
    const double dDead = TimedWrite(SetDeadWriter, bWritten);
    printf("writer dead mid-copy:             %12.1f ms for the next write (%s)\n", dDead,
           bWritten ? "written" : "dropped");
    return 0;
}
