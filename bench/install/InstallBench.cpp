// The install bench: one payload installed by a Setup.exe packed with vantor-pack and
// by an installer made with makensis, in alternation, against a plain CopyFileW copy
// of the tree; and the large-list run. Started by bench/install/run (`make bench`),
// which makes the payload and both installers; see README.md there.
//
//   bench_install compare --setup SETUP --nsis NSIS --payload DIR [--runs N]
//   bench_install scale --setup SETUP --nsis NSIS --payload DIR [--runs N]
//                       [--pack-vantor SECONDS --pack-nsis SECONDS]
//   bench_install many --setup SETUP --payload DIR
//   bench_install clean                 removes whatever the bench left installed
//   bench_install engine-install|engine-uninstall|engine-lists --setup SETUP --result FILE
//                                       (child runs: the installer's work in-process)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "bench/install/BenchFiles.h"
#include "bench/install/BenchMachine.h"
#include "bench/install/ChildProcess.h"
#include "bench/install/EngineRun.h"
#include "bench/install/InstalledUninstaller.h"
#include "bench/install/Series.h"
#include "package/UninstallerImage.h"

namespace {

// Limit on each child in compare and in the profile run: 15 minutes.
const DWORD INSTALL_TIMEOUT_MS = 15 * 60 * 1000;
// scale and many install far larger payloads, so each of their children may take up to two hours.
const DWORD LARGE_TIMEOUT_MS = 2 * 60 * 60 * 1000;
// Wait for an interactive start's first visible window.
const DWORD WINDOW_TIMEOUT_MS = 5 * 60 * 1000;
// Bytes per MB (1024 × 1024), the divisor of every size and memory figure printed.
const double MB = 1048576.0;

// Filled by ParseOptions from the name and value pairs of the command line; each command checks
// for the paths it needs.
struct Options {
    std::wstring strSetup;
    std::wstring strNsis;
    std::wstring strPayload;
    std::wstring strResult;
    // Runs per side; ParseOptions rejects zero or less.
    int nRuns = 5;
    // Below zero means not given; PrintPacking prints its row only when both times were given.
    double dPackVantor = -1;  // seconds of vantor-pack installer and of makensis, when given
    double dPackNsis = -1;
};

// Converts to UTF-8 for printf: the first call asks for the size including the terminator, so
// L"ab" gives n = 3 and a string of 2; an empty or unconvertible text gives an empty string.
std::string Narrow(const std::wstring& strText)
{
    std::string strOut;
    int n = WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        strOut.resize(n - 1);
        WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), -1, &strOut[0], n, nullptr, nullptr);
    }
    return strOut;
}

// Quotes a path for a command line so that spaces in it do not split the argument.
std::wstring Quoted(const std::wstring& strPath)
{
    return L"\"" + strPath + L"\"";
}

// The path from GetTempPathW ends in a backslash, so the name is appended directly.
std::wstring TempFile(const wchar_t* pszName)
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    return std::wstring(szTemp) + pszName;
}

// ---- One side's figures over the runs ----

struct SideFigures {
    CSeries seconds;
    CSeries peakWorkingSet;  // MB
    CSeries peakPrivate;     // MB
    // Counted by the callers; Add never touches it, so a failed run adds no time and no memory.
    int nFailures = 0;

    // Converts a child's peaks from bytes to MB; the pagefile peak is the peak private bytes.
    void Add(const ChildOutcome& outcome)
    {
        seconds.Add(outcome.dSeconds);
        peakWorkingSet.Add(outcome.u8PeakWorkingSet / MB);
        peakPrivate.Add(outcome.u8PeakPagefile / MB);
    }
};

// The removals through the installed uninstallers, and how the Vantor ones went.
struct RemovalFigures {
    SideFigures side;
    int nQuiet = 0;   // Uninstall.exe /QUIET did it by itself
    int nDialog = 0;  // its copy's dialog was driven
    // The last non-empty description of the uninstaller's copy, printed once in the summary.
    std::wstring strCopies;

    void Add(const RemovalOutcome& removal)
    {
        // A failed removal is counted and printed but adds nothing, so the medians cover finished
        // removals only.
        if (!removal.bDone) {
            ++side.nFailures;
            printf("    removal FAILED: %llu file(s) left%s\n", (unsigned long long)removal.u8FilesLeft,
                   removal.process.bTimedOut ? " (timed out)" : "");
            return;
        }
        side.Add(removal.process);
        nQuiet += removal.bQuiet ? 1 : 0;
        nDialog += removal.bDialog ? 1 : 0;
        if (!removal.strCopies.empty())
            strCopies = removal.strCopies;
    }
};

// What an installation left on disk: its folder, and what it writes outside it.
struct FootprintFigures {
    CSeries total;        // MB on disk, the folder and outside it
    CSeries uninstaller;  // MB, the installed Uninstall.exe
    // folder and outside are overwritten on each run, so PrintFootprint shows the last run's
    // counts while total and uninstaller keep a value per run.
    Footprint folder;
    Footprint outside;

    void Add(const std::wstring& strFolder, const Footprint& besides)
    {
        folder = FootprintOf(strFolder);
        outside = besides;
        // The total adds the on-disk sizes of the folder and of what lies outside it; the
        // uninstaller row uses the byte size of Uninstall.exe.
        total.Add((folder.u8OnDisk + besides.u8OnDisk) / MB);
        uninstaller.Add(FootprintOf(strFolder + L"\\Uninstall.exe").u8Bytes / MB);
    }
};

// A dash stands for a side with no successful run; otherwise the median, the range and the count
// of runs.
void PrintLine(const char* pszName, const CSeries& seconds)
{
    if (seconds.Empty()) {
        printf("  %-44s       -\n", pszName);
        return;
    }
    printf("  %-44s %7.2f s  (%.2f to %.2f, %zu runs)\n", pszName, seconds.Median(), seconds.Min(), seconds.Max(),
           seconds.Count());
}

void PrintSide(const char* pszName, const SideFigures& side)
{
    PrintLine(pszName, side.seconds);
    // The memory line is left out when nothing was recorded or every peak was 0.
    if (!side.peakWorkingSet.Empty() && side.peakWorkingSet.Max() > 0)
        printf("  %-44s %7.1f MB working set, %.1f MB private\n", "", side.peakWorkingSet.Median(),
               side.peakPrivate.Median());
    if (side.nFailures)
        printf("  %-44s %d run(s) FAILED\n", "", side.nFailures);
}

// Printed only when both sides have runs and the divisor's median is above 0, so there is no
// division by zero.
void PrintRatio(const char* pszName, const CSeries& a, const CSeries& b)
{
    if (!a.Empty() && !b.Empty() && b.Median() > 0)
        printf("  %-44s %7.2f\n", pszName, a.Median() / b.Median());
}

// Vantor and NSIS side by side: the medians, their ratio and the goal for it.
void PrintHeader()
{
    printf("  %-46s %12s %12s %7s  %s\n", "", "Vantor", "NSIS", "ratio", "goal");
}

// The ratio is the first side over the second: medians of 12.00 and 10.00 s print 1.20. pszGoal is
// printed as given and not checked.
void PrintPair(const char* pszName, const CSeries& vantor, const CSeries& nsis, const char* pszUnit,
               const char* pszGoal)
{
    // A side without runs shows a dash in its column and the row ends without ratio or goal.
    if (vantor.Empty() || nsis.Empty()) {
        printf("  %-46s %12s %12s\n", pszName, vantor.Empty() ? "-" : "", nsis.Empty() ? "-" : "");
        return;
    }
    char szVantor[32], szNsis[32];
    snprintf(szVantor, sizeof(szVantor), "%.2f %s", vantor.Median(), pszUnit);
    snprintf(szNsis, sizeof(szNsis), "%.2f %s", nsis.Median(), pszUnit);
    printf("  %-46s %12s %12s", pszName, szVantor, szNsis);
    if (nsis.Median() > 0)
        printf(" %7.2f", vantor.Median() / nsis.Median());
    else
        printf(" %7s", "-");
    printf("  %s\n", pszGoal);
}

void PrintFootprint(const char* pszSide, const FootprintFigures& figures)
{
    // Nothing is printed for a side that never had an installation in place.
    if (figures.total.Empty())
        return;
    printf("    %s: %llu files, %.1f MB (%.1f MB on disk) in the folder; outside it %llu files, %.0f KB on disk\n",
           pszSide, (unsigned long long)figures.folder.u8Files, figures.folder.u8Bytes / MB,
           figures.folder.u8OnDisk / MB, (unsigned long long)figures.outside.u8Files, figures.outside.u8OnDisk / 1024.0);
}

void PrintRemovalWay(const RemovalFigures& vantor, const RemovalFigures& nsis)
{
    // Printed only when at least one removal through Setup.exe's uninstaller finished, quietly or
    // through the dialog.
    if (vantor.nQuiet || vantor.nDialog)
        printf("    Vantor removals: %d by Uninstall.exe /QUIET alone, %d through its copy's dialog (driven)%s%s\n",
               vantor.nQuiet, vantor.nDialog, vantor.strCopies.empty() ? "" : "; copy: ",
               Narrow(vantor.strCopies).c_str());
    if (!nsis.strCopies.empty())
        printf("    NSIS uninstaller's copy: %s\n", Narrow(nsis.strCopies).c_str());
    if (vantor.side.nFailures || nsis.side.nFailures)
        printf("    removals FAILED: Vantor %d, NSIS %d\n", vantor.side.nFailures, nsis.side.nFailures);
}

void PrintPacking(const Options& options)
{
    // Each time becomes a one-value series, so the median PrintPair prints is the value itself.
    if (options.dPackVantor < 0 || options.dPackNsis < 0)
        return;
    CSeries vantor, nsis;
    vantor.Add(options.dPackVantor);
    nsis.Add(options.dPackNsis);
    PrintPair("packing (vantor-pack installer | makensis)", vantor, nsis, "s", "");
}

// ---- The in-process engine path, as a child of its own ----

ChildOutcome RunEngineChild(const wchar_t* pszJob, const std::wstring& strSetup, DWORD dwTimeoutMs,
                            std::map<std::string, double>& values)
{
    // The old result file is deleted first, so a child that ends before writing leaves an empty
    // map instead of the previous run's figures.
    const std::wstring strResult = TempFile(L"vantor-bench-engine.txt");
    DeleteFileW(strResult.c_str());
    // The bench starts itself with the engine job's command, so each engine run has a process of
    // its own and its peaks are measured apart from the bench.
    ChildOutcome outcome = CChildProcess::Run(
        OwnProgram() + L" " + pszJob + L" --setup " + Quoted(strSetup) + L" --result " + Quoted(strResult),
        dwTimeoutMs);
    values = ReadEngineResult(strResult);
    DeleteFileW(strResult.c_str());
    return outcome;
}

bool EngineSucceeded(const ChildOutcome& outcome, std::map<std::string, double>& values)
{
    // values is taken by reference because operator[] inserts: a missing result reads as 0 and
    // counts as a failure, as does any exit code other than 0.
    return outcome.bStarted && !outcome.bTimedOut && outcome.dwExitCode == 0 && values["result"] == 1;
}

// Counts which payload files exist under the folder; callers read 0 as nothing installed and any
// other count as an installation to remove.
int CountPresent(const std::wstring& strFolder, const std::vector<std::wstring>& files)
{
    int n = 0;
    for (const std::wstring& strFile : files)
        n += PathExists(strFolder + L"\\" + strFile) ? 1 : 0;
    return n;
}

// Working directories that a run left behind (a process that was ended).
void RemoveNewWorkingDirectories(const std::vector<std::wstring>& before)
{
    // Compared with the snapshot taken before the run, so directories that existed before it are
    // kept.
    for (const std::wstring& strDir : WorkingDirectories()) {
        bool bOld = false;
        for (const std::wstring& strOld : before)
            bOld = bOld || strOld == strDir;
        if (!bOld)
            RemoveTree(strDir);
    }
}

// ---- Setup.exe without windows ----

// Whether Setup.exe knows /QUIET: not yet tried, yes, no (it showed a window).
enum QuietSwitch { QUIET_UNKNOWN, QUIET_YES, QUIET_NO };

// "Setup.exe /QUIET", whose first run finds out whether it knows the switch: one that
// does not shows its dialog, which is closed, and the switch is known to be missing.
ChildOutcome RunQuiet(const std::wstring& strSetup, QuietSwitch& quiet)
{
    // The last argument is true only on the first call, while the switch is still unknown.
    const ChildOutcome outcome =
        CChildProcess::Run(Quoted(strSetup) + L" /QUIET", INSTALL_TIMEOUT_MS, nullptr, quiet == QUIET_UNKNOWN);
    if (quiet == QUIET_UNKNOWN) {
        // A window on the first run settles QUIET_NO, no window settles QUIET_YES; later calls
        // leave quiet as it is.
        quiet = outcome.bWindowShown ? QUIET_NO : QUIET_YES;
        if (outcome.bWindowShown)
            printf("    Setup.exe /QUIET showed a window (\"%s\"): it has no /QUIET\n",
                   Narrow(outcome.strWindowTitle).c_str());
    }
    return outcome;
}

Footprint VantorOutside(const std::vector<std::wstring>& newWorkingDirs)
{
    // Setup.exe's footprint outside its folder: the shortcuts plus the working directories that
    // appeared during the run.
    Footprint outside = ShortcutsFootprint();
    for (const std::wstring& strDir : newWorkingDirs)
        outside.Add(FootprintOf(strDir));
    return outside;
}

std::vector<std::wstring> NewWorkingDirectories(const std::vector<std::wstring>& before)
{
    std::vector<std::wstring> added;
    // The same test as RemoveNewWorkingDirectories, but the new directories are returned instead
    // of removed.
    for (const std::wstring& strDir : WorkingDirectories()) {
        bool bOld = false;
        for (const std::wstring& strOld : before)
            bOld = bOld || strOld == strDir;
        if (!bOld)
            added.push_back(strDir);
    }
    return added;
}

// ---- compare ----

enum Side { SIDE_COPY, SIDE_NSIS, SIDE_ENGINE, SIDE_SETUP, SIDE_SETUP_QUIET, SIDE_COUNT };

// Everything compare gathers over its runs; each side's Run function adds to its own fields.
struct CompareState {
    Options options;
    BenchPlaces places;
    std::vector<std::wstring> files;
    SideFigures copy, nsis, engine, engineUninstall, setup, setupQuiet;
    RemovalFigures vantorRemoval, nsisRemoval;
    FootprintFigures vantorFootprint, nsisFootprint;
    // Set by the first RunQuiet call and read by RunSetupQuiet and by the summary.
    QuietSwitch quiet = QUIET_UNKNOWN;
    CSeries engineUnpack, engineLanguage, engineInstall, engineCleanup, engineUninstallSequence;
    CSeries uninstallerCopy;
    // Runs of Setup.exe /SILENT that ended with no payload file in place, kept apart from both
    // successes and failures.
    SideFigures setupRanWithoutInstalling;
    // compare passes 1 to CountMismatches; scale passes 100 or 4.
    int nCompareEvery = 1;
};

bool Check(CompareState& s, const char* pszSide, const std::wstring& strFolder)
{
    const int nBad = CountMismatches(s.options.strPayload, strFolder, s.files, s.nCompareEvery);
    if (nBad)
        printf("    %s: %d of %zu files missing or not the payload's bytes\n", pszSide, nBad, s.files.size());
    return nBad == 0;
}

void RunCopy(CompareState& s, int nRun)
{
    const double t0 = BenchNow();
    // Only CopyTree is timed; the check and the clean-up come after the clock stops.
    const bool bCopied = CopyTree(s.options.strPayload, s.places.strCopy, s.files);
    const double dSeconds = BenchNow() - t0;
    if (bCopied && Check(s, "copy", s.places.strCopy)) {
        s.copy.seconds.Add(dSeconds);
        printf("    run %d  copy             %6.2f s\n", nRun, dSeconds);
    } else {
        ++s.copy.nFailures;
    }
    // Every side empties its folder at the end, whether the run succeeded or not, so the next side
    // starts from an empty folder.
    CleanFolder(s.places.strCopy);
}

void RunNsis(CompareState& s, int nRun)
{
    // Success needs a start, no timeout and a matching tree; the exit code is not part of the test
    // for this installer.
    const ChildOutcome outcome = CChildProcess::Run(Quoted(s.options.strNsis) + L" /S", INSTALL_TIMEOUT_MS);
    if (outcome.bStarted && !outcome.bTimedOut && Check(s, "NSIS", s.places.strNsis)) {
        s.nsis.Add(outcome);
        printf("    run %d  NSIS             %6.2f s  %6.1f MB\n", nRun, outcome.dSeconds,
               outcome.u8PeakWorkingSet / MB);
    } else {
        ++s.nsis.nFailures;
    }
    // Removal through the installed uninstaller runs whenever any file is present, even after a
    // failed check; the outside footprint is passed empty for this side.
    if (CountPresent(s.places.strNsis, s.files)) {
        s.nsisFootprint.Add(s.places.strNsis, Footprint());
        const RemovalOutcome removal = CInstalledUninstaller::RemoveNsis(s.places.strNsis, INSTALL_TIMEOUT_MS);
        s.nsisRemoval.Add(removal);
        if (removal.bDone)
            printf("    run %d  NSIS removal     %6.2f s  %6.1f MB\n", nRun, removal.process.dSeconds,
                   removal.process.u8PeakWorkingSet / MB);
    }
    CleanFolder(s.places.strNsis);
}

void RunEngine(CompareState& s, int nRun)
{
    std::map<std::string, double> values;
    // The child unpacks, installs and cleans up; its result lines give the split printed under the
    // whole run in the summary.
    const ChildOutcome outcome = RunEngineChild(L"engine-install", s.options.strSetup, INSTALL_TIMEOUT_MS, values);
    if (EngineSucceeded(outcome, values) && Check(s, "Vantor engine", s.places.strVantor)) {
        s.engine.Add(outcome);
        s.engineUnpack.Add(values["unpack"]);
        s.engineLanguage.Add(values["language"]);
        s.engineInstall.Add(values["install"]);
        s.engineCleanup.Add(values["cleanup"]);
        printf("    run %d  Vantor engine    %6.2f s  %6.1f MB  (unpack %.2f, install %.2f, clean-up %.2f)\n", nRun,
               outcome.dSeconds, outcome.u8PeakWorkingSet / MB, values["unpack"], values["install"], values["cleanup"]);
    } else {
        printf("    run %d  Vantor engine    failed (exit code %lu, result %g)\n", nRun, outcome.dwExitCode,
               values["result"]);
        ++s.engine.nFailures;
    }

    // What the installation adds when Setup.exe itself runs it: the uninstaller it carries,
    // written to the uninstaller's place (in-process the engine copies this small program).
    CreateDirectoryW(s.places.strVantor.c_str(), nullptr);
    const std::wstring strProbe = s.places.strVantor + L"\\UninstallerCopyProbe.exe";
    // Setup.exe is loaded as data in the bench itself, so only the write of the uninstaller is
    // timed; the probe file is deleted right after.
    HMODULE hSetup = LoadLibraryExW(s.options.strSetup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const double t0 = BenchNow();
    // Only a write that returns UninstallerWritten adds a time.
    if (hSetup && WriteUninstallerImage(hSetup, strProbe.c_str()) == UninstallerWritten)
        s.uninstallerCopy.Add(BenchNow() - t0);
    if (hSetup)
        FreeLibrary(hSetup);
    DeleteFileW(strProbe.c_str());

    // ReadEngineResult replaces values, so nothing from the install run is carried into this test.
    const ChildOutcome removal = RunEngineChild(L"engine-uninstall", s.options.strSetup, INSTALL_TIMEOUT_MS, values);
    // The uninstall succeeds only when the child did and not one payload file remains.
    if (EngineSucceeded(removal, values) && CountPresent(s.places.strVantor, s.files) == 0) {
        s.engineUninstall.Add(removal);
        s.engineUninstallSequence.Add(values["uninstall"]);
    } else {
        ++s.engineUninstall.nFailures;
    }
    CleanFolder(s.places.strVantor);
}

// The footprint of the installation in place, then its removal through the installed
// Uninstall.exe.
void RemoveThroughUninstaller(CompareState& s, int nRun, const std::vector<std::wstring>& before)
{
    // The footprint is taken before the removal, which deletes what it measures.
    s.vantorFootprint.Add(s.places.strVantor, VantorOutside(NewWorkingDirectories(before)));
    const RemovalOutcome removal = CInstalledUninstaller::RemoveVantor(s.places.strVantor, INSTALL_TIMEOUT_MS);
    s.vantorRemoval.Add(removal);
    if (removal.bDone)
        printf("    run %d  Vantor removal   %6.2f s  %6.1f MB  (%s)\n", nRun, removal.process.dSeconds,
               removal.process.u8PeakWorkingSet / MB, removal.bQuiet ? "Uninstall.exe /QUIET" : "dialog driven");
}

void RunSetup(CompareState& s, int nRun)
{
    const std::vector<std::wstring> before = WorkingDirectories();
    const ChildOutcome outcome = CChildProcess::Run(Quoted(s.options.strSetup) + L" /SILENT", INSTALL_TIMEOUT_MS);
    const int nPresent = CountPresent(s.places.strVantor, s.files);
    // No payload file at all counts as ran-without-installing, not as a failure, and its time and
    // memory are kept apart.
    if (nPresent == 0) {
        s.setupRanWithoutInstalling.Add(outcome);
        printf("    run %d  Setup.exe        did not install (ran %.2f s, %.1f MB)\n", nRun, outcome.dSeconds,
               outcome.u8PeakWorkingSet / MB);
    } else if (outcome.bStarted && !outcome.bTimedOut && Check(s, "Setup.exe", s.places.strVantor)) {
        s.setup.Add(outcome);
        printf("    run %d  Setup.exe        %6.2f s  %6.1f MB\n", nRun, outcome.dSeconds,
               outcome.u8PeakWorkingSet / MB);
    } else {
        ++s.setup.nFailures;
    }
    // Only an installation in place goes through its uninstaller; CleanBenchMachine then clears
    // whatever is left, and the working directories the run added are removed.
    if (nPresent)
        RemoveThroughUninstaller(s, nRun, before);
    CleanBenchMachine();
    RemoveNewWorkingDirectories(before);
}

void RunSetupQuiet(CompareState& s, int nRun)
{
    // Once the switch is known to be missing, this side is skipped for the rest of the runs.
    if (s.quiet == QUIET_NO)
        return;
    const std::vector<std::wstring> before = WorkingDirectories();
    const ChildOutcome outcome = RunQuiet(s.options.strSetup, s.quiet);
    const int nPresent = CountPresent(s.places.strVantor, s.files);
    // A shown window means the first run found no /QUIET; the summary states that, so the run is
    // neither a figure nor a failure.
    if (outcome.bWindowShown) {
        // not a failure: the switch is missing, and the row says so
    } else if (outcome.bStarted && !outcome.bTimedOut && outcome.dwExitCode == 0 &&
               Check(s, "Setup.exe /QUIET", s.places.strVantor)) {
        s.setupQuiet.Add(outcome);
        printf("    run %d  Setup.exe /QUIET %6.2f s  %6.1f MB\n", nRun, outcome.dSeconds,
               outcome.u8PeakWorkingSet / MB);
    } else {
        printf("    run %d  Setup.exe /QUIET failed (exit code %lu)\n", nRun, outcome.dwExitCode);
        ++s.setupQuiet.nFailures;
    }
    if (nPresent)
        RemoveThroughUninstaller(s, nRun, before);
    CleanBenchMachine();
    RemoveNewWorkingDirectories(before);
}

void MeasureFirstWindows(CompareState& s, SideFigures& nsisWindow, SideFigures& setupWindow, CSeries& setupEnded)
{
    for (int nRun = 1; nRun <= s.options.nRuns; ++nRun) {
        for (int i = 0; i < 2; ++i) {
            // The two installers alternate which starts first: run 1 begins with Setup.exe ((0 +
            // 1) % 2 = 1), run 2 with the other installer ((0 + 2) % 2 = 0).
            const bool bNsis = (i + nRun) % 2 == 0;
            const std::vector<std::wstring> before = WorkingDirectories();
            const std::wstring& strInstaller = bNsis ? s.options.strNsis : s.options.strSetup;
            const ChildOutcome outcome = CChildProcess::RunToFirstWindow(Quoted(strInstaller), WINDOW_TIMEOUT_MS);
            if (outcome.bWindowShown) {
                (bNsis ? nsisWindow : setupWindow).Add(outcome);
                printf("    run %d  %-9s first window after %.2f s: \"%s\"\n", nRun, bNsis ? "NSIS" : "Setup.exe",
                       outcome.dSeconds, Narrow(outcome.strWindowTitle).c_str());
            } else if (!bNsis && outcome.bStarted && !outcome.bTimedOut) {
                setupEnded.Add(outcome.dSeconds);
                printf("    run %d  Setup.exe showed no window; it ended after %.2f s\n", nRun, outcome.dSeconds);
            } else {
                ++(bNsis ? nsisWindow : setupWindow).nFailures;
            }
            CleanBenchMachine();
            RemoveNewWorkingDirectories(before);
        }
    }
}

// One run of the pieces of ExtractFile, each timed on its own over all entries.
void ProfileEngine(CompareState& s)
{
    std::map<std::string, double> v;
    const ChildOutcome outcome = RunEngineChild(L"engine-profile", s.options.strSetup, INSTALL_TIMEOUT_MS, v);
    // The machine is cleaned before the check, so a failed profile run leaves nothing behind
    // either.
    CleanBenchMachine();
    // Only the unpack flag is tested: the profile job never runs the engine, so its result says
    // nothing about the pieces.
    if (!outcome.bStarted || outcome.bTimedOut || v["unpacked"] != 1) {
        printf("Where the time goes: the profile run failed\n");
        return;
    }
    // Result keys in the order they are printed, each with its row's text; the keys are the names
    // ProfileInstall and RunEngineJob write.
    const struct {
        const char* pszKey;
        const char* pszText;
    } pieces[] = {
        {"log_startup", "trace start-up (opens or creates the shared ring)"},
        {"unpack", "unpack: Initialize"},
        {"write_resource_whole", "  the resource written again, one write (before)"},
        {"write_resource", "  the resource written again, 1 MB pieces (now)"},
        {"language_loads", "four language loads (as the shortcut step does)"},
        {"shortcuts", "shortcuts made: ApplyShortcuts(1)"},
        {"shortcuts_removed", "shortcuts removed: ApplyShortcuts(3)"},
        {"folders", "per entry: the folder walk (every level tested)"},
        {"folder_probe", "per entry: one test of the entry's folder"},
        {"create_empty", "per entry: an empty new file (yardstick)"},
        {"copy_entry_single", "per entry: CopyEntry to a temporary name"},
        {"exists_missing", "per entry: the destination's existence test"},
        {"rename", "per entry: the rename to the destination"},
        {"trace", "per entry: the three trace records"},
        {"copy_buffer_1024", "copy loop, 1 KB buffer, package opened per entry"},
        {"copy_buffer_65536", "copy loop, 64 KB buffer, package opened per entry"},
        {"copy_held_handle", "copy loop, 1 MB buffer, one package handle"},
        {"copy_held_handle_65536", "copy loop, 64 KB buffer, one package handle"},
        {"copy_entry", "CopyEntry outside a run (opened per entry)"},
        {"copy_entry_run", "CopyEntry in a run (one package handle, now)"},
        {"copy_view", "copy from one view of the whole package"},
        {"place_before", "new file placed as before (64 KB, test, rename)"},
        {"place_rename_run", "  the same in a run"},
        {"place_open_run", "  in a run, renamed through the open copy (now)"},
        {"extract_file", "ExtractFile of every entry in a run, all together"},
    };
    printf("Where the time goes (one run in a process of its own; per-entry pieces over all %zu entries,\n"
           "the compared ways (copy loops, placing, the resource) the median of five rounds in rotation):\n",
           s.files.size());
    for (const auto& piece : pieces)
        printf("  %-52s %6.2f s\n", piece.pszText, v[piece.pszKey]);
    fflush(stdout);
}

int Compare(const Options& options)
{
    CompareState s;
    s.options = options;
    s.places = GetBenchPlaces();
    s.files = ListFiles(options.strPayload);
    if (s.files.empty()) {
        printf("no payload files in %s\n", Narrow(options.strPayload).c_str());
        return 1;
    }
    // Starts from a clean machine so no earlier installation sits in the folders the checks read.
    CleanBenchMachine();
    const uint64_t u8Total = TotalSize(options.strPayload, s.files);
    printf("Installing %zu files, %.1f MB, %d times each, in alternation:\n", s.files.size(), u8Total / MB,
           options.nRuns);
    printf("  copy: CopyFileW of every file; NSIS: its installer with /S;\n");
    printf("  Vantor engine: Setup.exe's work in a process of this bench (unpack, language, Install, clean-up);\n");
    printf("  Setup.exe: the packed installer with /SILENT, and with /QUIET when it has that switch.\n");
    printf("  Every install is checked file by file; NSIS's and Setup.exe's are removed through their installed\n");
    printf("  uninstallers (timed), the others by the bench.\n");
    fflush(stdout);

    // The order of this array matches the Side enum.
    void (*const sides[SIDE_COUNT])(CompareState&, int) = {RunCopy, RunNsis, RunEngine, RunSetup, RunSetupQuiet};
    for (int nRun = 1; nRun <= options.nRuns; ++nRun) {
        for (int i = 0; i < SIDE_COUNT; ++i)
            sides[(i + nRun - 1) % SIDE_COUNT](s, nRun);
        fflush(stdout);
    }

    // Runs once, after all compared runs, in a process of its own.
    ProfileEngine(s);

    printf("Start-up to the first visible window (interactive; the window is closed again):\n");
    fflush(stdout);
    SideFigures nsisWindow, setupWindow;
    CSeries setupEnded;
    MeasureFirstWindows(s, nsisWindow, setupWindow, setupEnded);
    CleanBenchMachine();

    printf("\nResults (median, range over the runs; memory: peak working set and peak private bytes):\n");
    PrintLine("plain copy (CopyFileW)", s.copy.seconds);
    if (s.copy.nFailures)
        printf("  %-44s %d run(s) FAILED\n", "", s.copy.nFailures);
    PrintSide("NSIS installer /S", s.nsis);
    PrintSide("Vantor engine (in-process, whole run)", s.engine);
    PrintLine("  unpack: Initialize", s.engineUnpack);
    PrintLine("  language file and version gate", s.engineLanguage);
    PrintLine("  Install", s.engineInstall);
    PrintLine("  working directory removed", s.engineCleanup);
    PrintLine("Setup.exe's uninstaller (written from its resource)", s.uninstallerCopy);
    // When no /SILENT run installed, the row says so and shows how long Setup.exe ran without
    // installing.
    if (!s.setup.seconds.Empty()) {
        PrintSide("Setup.exe /SILENT", s.setup);
    } else {
        printf("  %-44s Setup.exe did not install", "Setup.exe /SILENT");
        const SideFigures& ran = s.setupRanWithoutInstalling;
        if (!ran.seconds.Empty())
            printf(" (it ran %.2f s and ended; %.1f MB working set, %.1f MB private)", ran.seconds.Median(),
                   ran.peakWorkingSet.Median(), ran.peakPrivate.Median());
        printf("\n");
        if (s.setup.nFailures)
            printf("  %-44s %d run(s) FAILED\n", "", s.setup.nFailures);
    }
    PrintSide("Vantor engine uninstall (in-process)", s.engineUninstall);
    PrintLine("  Uninstall", s.engineUninstallSequence);
    PrintSide("first window: NSIS", nsisWindow);
    if (!setupWindow.seconds.Empty())
        PrintSide("first window: Setup.exe", setupWindow);
    else if (!setupEnded.Empty())
        printf("  %-44s no window shown: Setup.exe ended after %.2f s\n", "first window: Setup.exe",
               setupEnded.Median());
    else
        printf("  %-44s no window shown\n", "first window: Setup.exe");

    printf("\nRatios of the medians:\n");
    PrintRatio("NSIS / copy", s.nsis.seconds, s.copy.seconds);
    PrintRatio("Vantor engine / NSIS", s.engine.seconds, s.nsis.seconds);
    PrintRatio("Vantor engine / copy", s.engine.seconds, s.copy.seconds);
    if (!s.setup.seconds.Empty()) {
        PrintRatio("Setup.exe / NSIS", s.setup.seconds, s.nsis.seconds);
        PrintRatio("Setup.exe / copy", s.setup.seconds, s.copy.seconds);
    } else {
        printf("  %-44s Setup.exe did not install\n", "Setup.exe / NSIS");
    }

    printf("\nSide by side (medians over the runs; memory: peak private bytes of the largest process):\n");
    PrintHeader();
    PrintPair("installed footprint (on disk)", s.vantorFootprint.total, s.nsisFootprint.total, "MB", "<= 1.02");
    PrintFootprint("Vantor", s.vantorFootprint);
    PrintFootprint("NSIS", s.nsisFootprint);
    PrintPair("installed Uninstall.exe", s.vantorFootprint.uninstaller, s.nsisFootprint.uninstaller, "MB",
              "Vantor < 2 MB");
    PrintPair("removal through the installed uninstaller", s.vantorRemoval.side.seconds, s.nsisRemoval.side.seconds,
              "s", "<= 1.2");
    PrintRemovalWay(s.vantorRemoval, s.nsisRemoval);
    if (s.quiet == QUIET_NO)
        printf("  %-46s n/a: Setup.exe has no /QUIET\n", "Setup.exe /QUIET | NSIS /S");
    else
        PrintPair("Setup.exe /QUIET | NSIS /S", s.setupQuiet.seconds, s.nsis.seconds, "s", "<= 1.3");
    PrintPair("Setup.exe /SILENT | NSIS /S", s.setup.seconds, s.nsis.seconds, "s", "");
    // Without /QUIET the memory row uses the /SILENT runs.
    const SideFigures& quietest = s.quiet == QUIET_NO ? s.setup : s.setupQuiet;
    PrintPair(s.quiet == QUIET_NO ? "peak private memory, install (/SILENT)" : "peak private memory, install (/QUIET)",
              quietest.peakPrivate, s.nsis.peakPrivate, "MB", "");
    PrintPair("peak private memory, removal", s.vantorRemoval.side.peakPrivate, s.nsisRemoval.side.peakPrivate, "MB",
              "");
    PrintPacking(s.options);
    // Only counted failures set the exit code; runs without installing and missing first windows
    // do not.
    const bool bFailed = s.copy.nFailures || s.nsis.nFailures || s.engine.nFailures || s.engineUninstall.nFailures ||
                         s.setup.nFailures || s.setupQuiet.nFailures || s.vantorRemoval.side.nFailures ||
                         s.nsisRemoval.side.nFailures;
    return bFailed ? 1 : 0;
}

// ---- scale ----

// One large payload installed and removed by both, BENCH_SCALE_RUNS times (1): Setup.exe
// /QUIET (or /SILENT without it) and NSIS /S, each removed through its uninstaller.
int Scale(const Options& options)
{
    const BenchPlaces places = GetBenchPlaces();
    const std::vector<std::wstring> files = ListFiles(options.strPayload);
    if (files.empty()) {
        printf("no payload files in %s\n", Narrow(options.strPayload).c_str());
        return 1;
    }
    CleanBenchMachine();
    // Payloads of more than 100 files pass 100 to CountMismatches, smaller ones 4.
    const int nCompareEvery = files.size() > 100 ? 100 : 4;
    printf("Scale: %zu files, %.1f MB, installed and removed by both, %d time(s):\n", files.size(),
           TotalSize(options.strPayload, files) / MB, options.nRuns);
    fflush(stdout);
    SideFigures nsis, vantor;
    RemovalFigures nsisRemoval, vantorRemoval;
    FootprintFigures nsisFootprint, vantorFootprint;
    QuietSwitch quiet = QUIET_UNKNOWN;
    // Unlike compare there is no rotation: each run installs with the other installer first and
    // Setup.exe second.
    for (int nRun = 1; nRun <= options.nRuns; ++nRun) {
        ChildOutcome outcome = CChildProcess::Run(Quoted(options.strNsis) + L" /S", LARGE_TIMEOUT_MS);
        int nBad = CountMismatches(options.strPayload, places.strNsis, files, nCompareEvery);
        printf("    run %d  NSIS /S          %7.2f s  %6.1f MB private, %d file(s) wrong\n", nRun, outcome.dSeconds,
               outcome.u8PeakPagefile / MB, nBad);
        if (outcome.bStarted && !outcome.bTimedOut && nBad == 0)
            nsis.Add(outcome);
        else
            ++nsis.nFailures;
        if (CountPresent(places.strNsis, files)) {
            nsisFootprint.Add(places.strNsis, Footprint());
            const RemovalOutcome removal = CInstalledUninstaller::RemoveNsis(places.strNsis, LARGE_TIMEOUT_MS);
            nsisRemoval.Add(removal);
            printf("    run %d  NSIS removal     %7.2f s  %6.1f MB private\n", nRun, removal.process.dSeconds,
                   removal.process.u8PeakPagefile / MB);
        }
        CleanFolder(places.strNsis);
        fflush(stdout);

        const std::vector<std::wstring> before = WorkingDirectories();
        // On the first run RunQuiet finds out about the switch; if a window shows, the same run
        // cleans up and installs again with /SILENT, so that run still yields a figure.
        if (quiet != QUIET_NO)
            outcome = RunQuiet(options.strSetup, quiet);
        if (quiet == QUIET_NO) {
            CleanBenchMachine();
            outcome = CChildProcess::Run(Quoted(options.strSetup) + L" /SILENT", LARGE_TIMEOUT_MS);
        }
        nBad = CountMismatches(options.strPayload, places.strVantor, files, nCompareEvery);
        printf("    run %d  Setup.exe %-7s%7.2f s  %6.1f MB private, exit code %lu, %d file(s) wrong\n", nRun,
               quiet == QUIET_NO ? "/SILENT" : "/QUIET", outcome.dSeconds, outcome.u8PeakPagefile / MB,
               outcome.dwExitCode, nBad);
        // Setup.exe must also exit with 0, while the other installer's exit code is not tested.
        if (outcome.bStarted && !outcome.bTimedOut && outcome.dwExitCode == 0 && nBad == 0)
            vantor.Add(outcome);
        else
            ++vantor.nFailures;
        // The footprint is taken before the removal deletes it, with the working directories new
        // since the snapshot counted outside the folder.
        if (CountPresent(places.strVantor, files)) {
            vantorFootprint.Add(places.strVantor, VantorOutside(NewWorkingDirectories(before)));
            const RemovalOutcome removal = CInstalledUninstaller::RemoveVantor(places.strVantor, LARGE_TIMEOUT_MS);
            vantorRemoval.Add(removal);
            printf("    run %d  Vantor removal   %7.2f s  %6.1f MB private (%s)\n", nRun, removal.process.dSeconds,
                   removal.process.u8PeakPagefile / MB, removal.bQuiet ? "Uninstall.exe /QUIET" : "dialog driven");
        }
        CleanBenchMachine();
        RemoveNewWorkingDirectories(before);
        fflush(stdout);
    }

    printf("Scale results, %zu files (medians):\n", files.size());
    PrintHeader();
    PrintPacking(options);
    PrintPair(quiet == QUIET_NO ? "install (Setup.exe /SILENT | NSIS /S)" : "install (Setup.exe /QUIET | NSIS /S)",
              vantor.seconds, nsis.seconds, "s", quiet == QUIET_NO ? "" : "<= 1.3");
    if (quiet == QUIET_NO)
        printf("  %-46s n/a: Setup.exe has no /QUIET\n", "Setup.exe /QUIET | NSIS /S");
    PrintPair("peak private memory, install", vantor.peakPrivate, nsis.peakPrivate, "MB", "");
    PrintPair("installed footprint (on disk)", vantorFootprint.total, nsisFootprint.total, "MB", "<= 1.02");
    PrintFootprint("Vantor", vantorFootprint);
    PrintFootprint("NSIS", nsisFootprint);
    PrintPair("installed Uninstall.exe", vantorFootprint.uninstaller, nsisFootprint.uninstaller, "MB", "");
    PrintPair("removal through the installed uninstaller", vantorRemoval.side.seconds, nsisRemoval.side.seconds, "s",
              "<= 1.2");
    PrintPair("peak private memory, removal", vantorRemoval.side.peakPrivate, nsisRemoval.side.peakPrivate, "MB", "");
    PrintRemovalWay(vantorRemoval, nsisRemoval);
    if (nsis.nFailures || vantor.nFailures)
        printf("  installs FAILED: Vantor %d, NSIS %d\n", vantor.nFailures, nsis.nFailures);
    fflush(stdout);
    return nsis.nFailures || vantor.nFailures || nsisRemoval.side.nFailures || vantorRemoval.side.nFailures ? 1 : 0;
}

// ---- many ----

void PrintChild(const char* pszName, const ChildOutcome& outcome)
{
    // One line per child: its time, both memory peaks and a mark when it was ended for taking too
    // long.
    printf("  %-44s %7.2f s, %.1f MB working set, %.1f MB private%s\n", pszName, outcome.dSeconds,
           outcome.u8PeakWorkingSet / MB, outcome.u8PeakPagefile / MB, outcome.bTimedOut ? " (TIMED OUT)" : "");
}

int Many(const Options& options)
{
    const BenchPlaces places = GetBenchPlaces();
    const std::vector<std::wstring> files = ListFiles(options.strPayload);
    // An empty payload is not refused here; the counts below then compare against zero files.
    CleanBenchMachine();
    printf("A package of %zu files, %.1f MB (in-process engine path, each step a process of its own):\n",
           files.size(), TotalSize(options.strPayload, files) / MB);
    fflush(stdout);
    bool bFailed = false;

    std::map<std::string, double> values;
    // The lists child unpacks, then loads the package list and the install configuration again on
    // their own.
    ChildOutcome outcome = RunEngineChild(L"engine-lists", options.strSetup, LARGE_TIMEOUT_MS, values);
    PrintChild("unpack and load the lists", outcome);
    printf("    unpack (Initialize)            %7.2f s\n", values["unpack"]);
    printf("    package list alone             %7.2f s, %.0f entries, %.1f MB private\n", values["list_load"],
           values["list_entries"], values["list_private"]);
    printf("    install configuration alone    %7.2f s, %.0f files, %.1f MB private\n", values["config_load"],
           values["config_entries"], values["config_private"]);
    printf("      of which the document        %7.2f s, %.1f MB private\n", values["document_load"],
           values["document_private"]);
    printf("    copy of the file list          %7.2f s, %.1f MB private\n", values["config_copy"],
           values["copy_private"]);
    fflush(stdout);
    // The package list may hold more entries than the payload has files, but the configuration
    // must list exactly as many.
    bFailed |= values["list_entries"] < files.size() || values["config_entries"] != files.size();

    outcome = RunEngineChild(L"engine-install", options.strSetup, LARGE_TIMEOUT_MS, values);
    PrintChild("install", outcome);
    printf("    unpack %.2f s, language %.2f s, Install %.2f s, clean-up %.2f s, result %g\n", values["unpack"],
           values["language"], values["install"], values["cleanup"], values["result"]);
    // The time between the progress reports at 25 and 48 percent, which the line names as the file
    // step.
    printf("    of Install: the file step (DeployFiles) %.2f s\n", values["progress_48"] - values["progress_25"]);
    // Every check here passes 100 to CountMismatches, whatever the payload's size.
    const int nBad = CountMismatches(options.strPayload, places.strVantor, files, 100);
    printf("    %zu files checked: %d missing or wrong\n", files.size(), nBad);
    fflush(stdout);
    bFailed |= !EngineSucceeded(outcome, values) || nBad != 0;

    outcome = RunEngineChild(L"engine-uninstall", options.strSetup, LARGE_TIMEOUT_MS, values);
    PrintChild("uninstall", outcome);
    const int nLeft = CountPresent(places.strVantor, files);
    printf("    unpack %.2f s, Uninstall %.2f s, clean-up %.2f s, result %g; files left: %d\n", values["unpack"],
           values["uninstall"], values["cleanup"], values["result"], nLeft);
    // Likewise the time between the reports at 55 and 90 percent of Uninstall.
    printf("    of Uninstall: the file step (UndeployFiles) %.2f s\n", values["progress_90"] - values["progress_55"]);
    bFailed |= !EngineSucceeded(outcome, values) || nLeft != 0;
    CleanBenchMachine();
    return bFailed ? 1 : 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    // Argument 1 is the command; from 2 on, every name takes the next argument as its value, so a
    // name at the end or an unknown name rejects the whole line.
    for (int i = 2; i < argc; ++i) {
        const std::wstring strName = argv[i];
        if (i + 1 >= argc)
            return false;
        const wchar_t* pszValue = argv[++i];
        if (strName == L"--setup")
            options.strSetup = pszValue;
        else if (strName == L"--nsis")
            options.strNsis = pszValue;
        else if (strName == L"--payload")
            options.strPayload = pszValue;
        else if (strName == L"--result")
            options.strResult = pszValue;
        else if (strName == L"--runs")
            options.nRuns = _wtoi(pszValue);
        else if (strName == L"--pack-vantor")
            options.dPackVantor = _wtof(pszValue);
        else if (strName == L"--pack-nsis")
            options.dPackNsis = _wtof(pszValue);
        else
            return false;
    }
    // _wtoi gives 0 for a non-number, so such a --runs value is rejected as well.
    return options.nRuns > 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    const std::wstring strCommand = argc > 1 ? argv[1] : L"";
    if (argc < 2 || !ParseOptions(argc, argv, options)) {
        fprintf(stderr, "usage: bench_install compare|scale|many|clean|engine-install|engine-uninstall|engine-lists "
                        "[--setup SETUP] [--nsis NSIS] [--payload DIR] [--runs N] [--result FILE]\n"
                        "       [--pack-vantor SECONDS] [--pack-nsis SECONDS]\n");
        return 2;
    }
    // The engine jobs are the child runs that RunEngineChild starts; RunEngineJob's exit code goes
    // back to the parent.
    if (strCommand == L"engine-install")
        return RunEngineJob(ENGINE_INSTALL, options.strSetup, options.strResult);
    if (strCommand == L"engine-uninstall")
        return RunEngineJob(ENGINE_UNINSTALL, options.strSetup, options.strResult);
    if (strCommand == L"engine-lists")
        return RunEngineJob(ENGINE_LISTS, options.strSetup, options.strResult);
    if (strCommand == L"engine-profile")
        return RunEngineJob(ENGINE_PROFILE, options.strSetup, options.strResult);
    // clean needs no options.
    if (strCommand == L"clean") {
        CleanBenchMachine();
        return 0;
    }
    // Each command checks for the paths it needs; one missing falls through to the message below
    // with exit code 2.
    if (strCommand == L"compare" && !options.strSetup.empty() && !options.strNsis.empty() &&
        !options.strPayload.empty())
        return Compare(options);
    if (strCommand == L"scale" && !options.strSetup.empty() && !options.strNsis.empty() &&
        !options.strPayload.empty())
        return Scale(options);
    if (strCommand == L"many" && !options.strSetup.empty() && !options.strPayload.empty())
        return Many(options);
    fprintf(stderr, "bench_install: missing arguments for %s\n", Narrow(strCommand).c_str());
    return 2;
}
