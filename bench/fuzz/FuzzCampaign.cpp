/*
 * Runs each reader's cases in a series of worker processes of this same program and judges each
 * worker from outside. Run keeps one ReaderRun per reader and loops: it starts readers until
 * u4Jobs are active, launches a worker for any active reader without one, waits up to 100 ms, then
 * Check looks at every worker. Each worker reports through a named shared block (FuzzProgress). A
 * worker that dies goes to OnWorkerEnded, and one whose progress stalls goes to OnHang. Both pass
 * a failing case to RecordFailure, which saves its input and moves u4Next past it so the next
 * worker carries on. When every reader is done, Run prints the figures, removes the work folders
 * and returns 0, 1 or 2.
 */
#include "bench/fuzz/FuzzCampaign.h"

#include <shlobj.h>
#include <stdio.h>

#include "bench/BenchClock.h"
#include "bench/fuzz/FuzzProgress.h"
#include "bench/fuzz/FuzzSeeds.h"
#include "bench/fuzz/FuzzWorker.h"

namespace {

// Names the codes the failure line explains; any other code gives an empty string, so the line
// shows only the hexadecimal value.
const char* ExceptionName(DWORD dwCode)
{
    switch (dwCode) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000374: return "heap corruption";
    case 3: return "abort";
    default: return "";
    }
}

// "bench_fuzz.exe+0x1234" for an address in the program (whose size is this
// process's), else the bare address: a system library's.
std::string Place(ULONG u4Address, ULONG u4ProgramBase)
{
    // SizeOfImage is read from this process's own image headers.
    const BYTE* pbImage = (const BYTE*)GetModuleHandleW(nullptr);
    const IMAGE_NT_HEADERS* pNt = (const IMAGE_NT_HEADERS*)(pbImage + ((const IMAGE_DOS_HEADER*)pbImage)->e_lfanew);
    char szPlace[64];
    // The subtraction is unsigned, so an address below the base wraps to a huge value and also
    // fails the test; with base 0x400000, address 0x401234 gives bench_fuzz.exe+0x1234.
    if (u4Address - u4ProgramBase < pNt->OptionalHeader.SizeOfImage)
        _snprintf(szPlace, sizeof(szPlace) - 1, "bench_fuzz.exe+0x%lX", u4Address - u4ProgramBase);
    else
        _snprintf(szPlace, sizeof(szPlace) - 1, "0x%08lX (outside the program)", u4Address);
    // _snprintf writes no terminator when the text fills the buffer, so one is set by hand; the
    // same pattern recurs below.
    szPlace[sizeof(szPlace) - 1] = '\0';
    return szPlace;
}

// One reader's part of the campaign.
struct ReaderRun {
    const FuzzReader* pReader = nullptr;
    std::vector<FuzzSeed> seeds;  // to save the input of a failed case
    HANDLE hMapping = nullptr;
    FuzzProgress* pProgress = nullptr;
    HANDLE hProcess = nullptr;
    uint32_t u4Next = 0;  // where the next worker starts
    // The progress values last seen and when they last changed; Check measures a hang from
    // dSeenAt.
    LONG nSeenInFlight = -1;
    LONG nSeenNext = -1;
    double dSeenAt = 0;
    double dStart = 0;
    double dEnd = 0;
    // bStarted is set when the reader counts toward u4Jobs, and bDone is set by Finish; a reader
    // between the two is active.
    bool bStarted = false;
    bool bDone = false;
    bool bBroken = false;  // a worker could not start or read its first case: figures incomplete
    uint32_t u4Crashes = 0;
    uint32_t u4Hangs = 0;
    std::vector<std::string> failures;  // one line per crash or hang
};

// Drives every reader from the single loop in Run; the other methods each work on one ReaderRun.
class CCampaign {
public:
    explicit CCampaign(const FuzzOptions& options) : _options(options) {}
    int Run();

private:
    bool Prepare(ReaderRun& run);
    bool StartWorker(ReaderRun& run);
    void Check(ReaderRun& run);
    void OnWorkerEnded(ReaderRun& run);
    void OnHang(ReaderRun& run);
    void RecordFailure(ReaderRun& run, uint32_t u4Index, const std::string& strWhat);
    void Finish(ReaderRun& run);
    void PrintProgress();
    void PrintFigures();

    // Held by reference, so the options must outlive the campaign, as they do in RunFuzzCampaign.
    const FuzzOptions& _options;
    std::vector<ReaderRun> _runs;
    std::wstring _strProgram;
};

// Builds the reader's seeds, then a page-file-backed mapping named from this process's ID and the
// reader's name. StartWorker hands each worker the same name with --progress, so every worker of
// the reader writes into this one block. A new mapping starts zeroed, so the counts begin at zero.
bool CCampaign::Prepare(ReaderRun& run)
{
    if (!run.pReader->pfnMakeSeeds(FuzzSeedDir(_options.strWorkRoot), run.seeds))
        return false;
    wchar_t szName[128];
    _snwprintf(szName, 127, L"Local\\vantor-fuzz-%lu-%hs", GetCurrentProcessId(), run.pReader->pszName);
    szName[127] = L'\0';
    run.hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FuzzProgress), szName);
    run.pProgress = run.hMapping ? (FuzzProgress*)MapViewOfFile(run.hMapping, FILE_MAP_WRITE, 0, 0, sizeof(FuzzProgress))
                                 : nullptr;
    if (!run.pProgress) {
        fprintf(stderr, "bench_fuzz: CreateFileMapping failed for %s, last error: %lu\n", run.pReader->pszName,
                GetLastError());
        return false;
    }
    return true;
}

// Resets only the per-worker fields. nRefused, nAccepted and nSeedsRefused are left alone, so they
// add up over every worker the reader needs.
bool CCampaign::StartWorker(ReaderRun& run)
{
    FuzzProgress* p = run.pProgress;
    // -1 marks a worker that has started no case; OnWorkerEnded and OnHang compare nInFlight with
    // u4Next to tell when a worker never reached its first case.
    p->nInFlight = -1;
    p->nNext = (LONG)run.u4Next;
    p->bFinished = 0;
    p->nExceptionCode = 0;
    p->u4ExceptionAddress = 0;
    p->u4ProgramBase = 0;
    p->szWhat[0] = '\0';

    wchar_t szCommand[2048];
    // The worker reads cases from u4Next up to u4Cases, using the campaign's seed.
    _snwprintf(szCommand, 2047,
               L"\"%ls\" --worker %hs --seed %llu --first %u --end %u --progress Local\\vantor-fuzz-%lu-%hs "
               L"--work-dir \"%ls\"",
               _strProgram.c_str(), run.pReader->pszName, (unsigned long long)_options.u8Seed, run.u4Next,
               _options.u4Cases, GetCurrentProcessId(), run.pReader->pszName, _options.strWorkRoot.c_str());
    szCommand[2047] = L'\0';
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, which is why that is a local buffer.
    if (!CreateProcessW(_strProgram.c_str(), szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "bench_fuzz: CreateProcess failed for the %s worker, last error: %lu\n",
                run.pReader->pszName, GetLastError());
        return false;
    }
    // Only the process handle is kept, for waiting and for the exit code.
    CloseHandle(pi.hThread);
    run.hProcess = pi.hProcess;
    // The hang clock starts at launch.
    run.nSeenInFlight = -1;
    run.nSeenNext = p->nNext;
    run.dSeenAt = BenchNow();
    return true;
}

// Rebuilds the failing input with a CMutator over the reader's format and seeds, from the campaign
// seed, the reader's index and the case index, and saves it under the crash folder.
void CCampaign::RecordFailure(ReaderRun& run, uint32_t u4Index, const std::string& strWhat)
{
    wchar_t szFile[64];
    _snwprintf(szFile, 63, L"%hs-%u.bin", run.pReader->pszName, u4Index);
    szFile[63] = L'\0';
    std::wstring strSaved = _options.strCrashDir + L"\\" + szFile;
    CMutator mutator(run.pReader->format, run.seeds);
    // A pointer difference, so pReader must point into the FuzzReaders() table.
    uint32_t u4Reader = (uint32_t)(run.pReader - &FuzzReaders()[0]);
    SHCreateDirectoryExW(nullptr, _options.strCrashDir.c_str(), nullptr);
    bool bSaved = WriteFileBytes(strSaved, mutator.MakeCase(_options.u8Seed, u4Reader, u4Index));

    char szLine[1024];
    _snprintf(szLine, sizeof(szLine) - 1, "%s case %u: %s; input %s %ls", run.pReader->pszName, u4Index,
              strWhat.c_str(), bSaved ? "saved as" : "NOT saved to", strSaved.c_str());
    szLine[sizeof(szLine) - 1] = '\0';
    run.failures.push_back(szLine);
    printf("  %s\n", szLine);
    fflush(stdout);

    // The next worker resumes after the failing case: a crash at case 40 restarts the reader at
    // 41.
    run.u4Next = u4Index + 1;
    // Callers raise the crash or hang count before calling, so with u4MaxFailures 100 the
    // hundredth failure gives the reader up; Run then finishes it.
    if (run.u4Crashes + run.u4Hangs >= _options.u4MaxFailures) {
        printf("  %s: given up after %u crashes and hangs\n", run.pReader->pszName, run.u4Crashes + run.u4Hangs);
        run.bBroken = true;
    }
}

void CCampaign::OnWorkerEnded(ReaderRun& run)
{
    DWORD dwExit = 0;
    GetExitCodeProcess(run.hProcess, &dwExit);
    CloseHandle(run.hProcess);
    run.hProcess = nullptr;
    const FuzzProgress* p = run.pProgress;
    // A worker that reached its last case completes the reader: u4Next at u4Cases makes Run finish
    // it.
    if (p->bFinished) {
        run.u4Next = _options.u4Cases;
        return;
    }
    // A worker that died before the first case of its range, including one still at -1, is not
    // counted as a crash; the reader is marked broken, and its figures are flagged incomplete.
    if (p->nInFlight < (LONG)run.u4Next) {
        printf("  %s: a worker ended before its first case (exit code 0x%08lX)\n", run.pReader->pszName, dwExit);
        run.bBroken = true;
        return;
    }
    char szWhat[256];
    // Chooses the description in order: the worker's C++ exception text, then its exception code
    // and place, then the bare exit code.
    if (p->nExceptionCode == (LONG)FUZZ_CXX_EXCEPTION)
        _snprintf(szWhat, sizeof(szWhat) - 1, "uncaught C++ exception (%.120s)", p->szWhat);
    else if (p->nExceptionCode)
        _snprintf(szWhat, sizeof(szWhat) - 1, "exception 0x%08lX %s at %s", (unsigned long)p->nExceptionCode,
                  ExceptionName((DWORD)p->nExceptionCode), Place(p->u4ExceptionAddress, p->u4ProgramBase).c_str());
    else
        _snprintf(szWhat, sizeof(szWhat) - 1, "ended with exit code 0x%08lX %s", dwExit, ExceptionName(dwExit));
    szWhat[sizeof(szWhat) - 1] = '\0';
    ++run.u4Crashes;
    // nInFlight is the case the worker was reading when it died.
    RecordFailure(run, (uint32_t)p->nInFlight, szWhat);
}

void CCampaign::OnHang(ReaderRun& run)
{
    // TerminateProcess does not wait, so the process gets up to 10 s to end before its handle is
    // closed.
    TerminateProcess(run.hProcess, 0xDEAD);
    WaitForSingleObject(run.hProcess, 10000);
    CloseHandle(run.hProcess);
    run.hProcess = nullptr;
    const FuzzProgress* p = run.pProgress;
    // Same rule as in OnWorkerEnded: a stall before the first case marks the reader broken rather
    // than counting a hang.
    if (p->nInFlight < (LONG)run.u4Next) {
        printf("  %s: a worker made no start within the hang limit\n", run.pReader->pszName);
        run.bBroken = true;
        return;
    }
    ++run.u4Hangs;
    char szWhat[64];
    _snprintf(szWhat, sizeof(szWhat) - 1, "hang (no progress for %lu s)", _options.dwHangMs / 1000);
    szWhat[sizeof(szWhat) - 1] = '\0';
    RecordFailure(run, (uint32_t)p->nInFlight, szWhat);
}

void CCampaign::Check(ReaderRun& run)
{
    // An ended worker is handled first, so a process that finished is never taken for a hang.
    if (WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0) {
        OnWorkerEnded(run);
        return;
    }
    const FuzzProgress* p = run.pProgress;
    // Any change in nInFlight or nNext counts as progress and restarts the clock. With dwHangMs
    // 10,000, a worker whose two values stay the same for more than 10 s is ended as a hang.
    if (p->nInFlight != run.nSeenInFlight || p->nNext != run.nSeenNext) {
        run.nSeenInFlight = p->nInFlight;
        run.nSeenNext = p->nNext;
        run.dSeenAt = BenchNow();
    } else if ((BenchNow() - run.dSeenAt) * 1000.0 > _options.dwHangMs) {
        OnHang(run);
    }
}

void CCampaign::Finish(ReaderRun& run)
{
    run.bDone = true;
    // dEnd stops the reader's clock for PrintFigures.
    run.dEnd = BenchNow();
}

void CCampaign::PrintProgress()
{
    for (const ReaderRun& run : _runs) {
        if (!run.bStarted || run.bDone)
            continue;
        // nNext is read live from the worker's shared block.
        printf("  %s: %ld of %u cases, %u crashes, %u hangs\n", run.pReader->pszName, run.pProgress->nNext,
               _options.u4Cases, run.u4Crashes, run.u4Hangs);
    }
    fflush(stdout);
}

void CCampaign::PrintFigures()
{
    printf("\n%-8s %9s %9s %9s %8s %6s %9s %8s\n", "reader", "cases", "refused", "accepted", "crashes", "hangs",
           "seconds", "cases/s");
    for (const ReaderRun& run : _runs) {
        const FuzzProgress* p = run.pProgress;
        // The total adds the workers' refused and accepted counts to the campaign's crash and hang
        // counts. 100,000 cases in 250 s prints a rate of 400 cases/s, and the dSeconds test
        // avoids dividing by zero.
        uint32_t u4Cases = (uint32_t)(p->nRefused + p->nAccepted) + run.u4Crashes + run.u4Hangs;
        double dSeconds = run.dEnd - run.dStart;
        printf("%-8s %9u %9ld %9ld %8u %6u %9.1f %8.0f%s\n", run.pReader->pszName, u4Cases, p->nRefused,
               p->nAccepted, run.u4Crashes, run.u4Hangs, dSeconds, dSeconds > 0 ? u4Cases / dSeconds : 0.0,
               run.bBroken ? "  (incomplete)" : "");
        if (p->nSeedsRefused)
            printf("  %s refused %ld of its undamaged seeds: the campaign tests little of it\n",
                   run.pReader->pszName, p->nSeedsRefused);
    }
    bool bAny = false;
    for (const ReaderRun& run : _runs)
        for (const std::string& strLine : run.failures) {
            // The heading is printed once, before the first failure line of any reader.
            if (!bAny)
                printf("\nCrashes and hangs (read one again with --replay READER FILE):\n");
            bAny = true;
            printf("  %s\n", strLine.c_str());
        }
    fflush(stdout);
}

int CCampaign::Run()
{
    wchar_t szProgram[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
    _strProgram = szProgram;

    // The seed folder is created and filled before any reader builds its seeds from it.
    SHCreateDirectoryExW(nullptr, FuzzSeedDir(_options.strWorkRoot).c_str(), nullptr);
    if (!PrepareSeedFiles(FuzzSeedDir(_options.strWorkRoot)))
        return 2;
    // One ReaderRun per selected reader, in option order; if any Prepare fails, Run returns 2
    // before a worker starts.
    _runs.resize(_options.readers.size());
    for (size_t i = 0; i < _runs.size(); ++i) {
        _runs[i].pReader = _options.readers[i];
        if (!Prepare(_runs[i]))
            return 2;
    }
    printf("bench_fuzz: %u cases per reader, seed %llu, %u reader(s) at a time, hang limit %lu s\n",
           _options.u4Cases, (unsigned long long)_options.u8Seed, _options.u4Jobs, _options.dwHangMs / 1000);
    fflush(stdout);

    double dLastReport = BenchNow();
    for (;;) {
        size_t nActive = 0;
        for (ReaderRun& run : _runs) {
            if (run.bStarted && !run.bDone)
                ++nActive;
        }
        // Starts readers in list order until u4Jobs are active. With 5 readers and u4Jobs 2, the
        // third starts in the pass after one of the first two is finished.
        for (ReaderRun& run : _runs) {
            if (nActive >= _options.u4Jobs)
                break;
            if (!run.bStarted) {
                run.bStarted = true;
                run.dStart = BenchNow();
                ++nActive;
            }
        }
        // nActive reaches 0 only once every reader has been started and finished.
        if (nActive == 0)
            break;

        std::vector<HANDLE> handles;
        for (ReaderRun& run : _runs) {
            if (!run.bStarted || run.bDone)
                continue;
            // A broken reader, or one whose u4Next has reached the end, is finished here instead
            // of being given a worker.
            if (run.bBroken || run.u4Next >= _options.u4Cases) {
                Finish(run);
                continue;
            }
            // A reader without a worker, on its first pass or after one ended, gets a new worker
            // starting at u4Next.
            if (!run.hProcess && !StartWorker(run)) {
                run.bBroken = true;
                Finish(run);
                continue;
            }
            handles.push_back(run.hProcess);
        }
        // Wakes when any worker ends, or after 100 ms, so Check runs often without busy waiting.
        if (!handles.empty())
            WaitForMultipleObjects((DWORD)handles.size(), handles.data(), FALSE, 100);
        for (ReaderRun& run : _runs) {
            if (run.hProcess)
                Check(run);
        }
        if (BenchNow() - dLastReport >= 30.0) {
            PrintProgress();
            dLastReport = BenchNow();
        }
    }

    PrintFigures();
    // Work folders go only after the figures are printed, because PrintFigures still reads the
    // shared blocks.
    for (const ReaderRun& run : _runs)
        RemoveFuzzFolder(FuzzReaderDir(_options.strWorkRoot, *run.pReader));
    RemoveFuzzFolder(FuzzSeedDir(_options.strWorkRoot));
    RemoveDirectoryW(_options.strWorkRoot.c_str());  // only when nothing else is in it
    bool bClean = true;
    for (ReaderRun& run : _runs) {
        // Exit 0 needs every reader unbroken, with no crash, no hang and no refused seed.
        bClean = bClean && !run.bBroken && run.u4Crashes == 0 && run.u4Hangs == 0 && run.pProgress->nSeedsRefused == 0;
        UnmapViewOfFile(run.pProgress);
        CloseHandle(run.hMapping);
    }
    return bClean ? 0 : 1;
}

}  // namespace

int RunFuzzCampaign(const FuzzOptions& options)
{
    return CCampaign(options).Run();
}
