#include "bench/install/InstalledUninstaller.h"

#include <vector>

#include "bench/install/BenchFiles.h"
#include "bench/install/ProcessWatch.h"
#include "ui/ResourceIds.h"

namespace {

const DWORD POLL_MS = 10;
const DWORD DIALOG_WAIT_MS = 120 * 1000;
const DWORD COPY_END_WAIT_MS = 60 * 1000;
const DWORD LAST_FILES_WAIT_MS = 30 * 1000;

std::wstring Quoted(const std::wstring& strPath)
{
    return L"\"" + strPath + L"\"";
}

bool IsVisibleControl(HWND hDlg, int nID)
{
    HWND hControl = GetDlgItem(hDlg, nID);
    return hControl && IsWindowVisible(hControl);
}

struct DialogSearch {
    std::vector<DWORD> processIds;
    HWND hFound;
};

// A visible dialog of one of the processes with a visible Uninstall button.
BOOL CALLBACK FindUninstallDialog(HWND hWnd, LPARAM lParam)
{
    DialogSearch* pSearch = reinterpret_cast<DialogSearch*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    wchar_t szClass[16] = {0};
    GetClassNameW(hWnd, szClass, 16);
    for (DWORD dwId : pSearch->processIds) {
        if (dwId == dwProcessId && wcscmp(szClass, L"#32770") == 0 && IsWindowVisible(hWnd) &&
            IsVisibleControl(hWnd, IDC_BTN_UNINSTALL)) {
            pSearch->hFound = hWnd;
            return FALSE;
        }
    }
    return TRUE;
}

// Polls fnCondition (and the watch) until it holds; false after dwTimeoutMs.
template <typename Condition>
bool WaitWatching(CProcessWatch& watch, DWORD dwTimeoutMs, Condition fnCondition)
{
    const double t0 = BenchNow();
    for (;;) {
        watch.Poll();
        if (fnCondition())
            return true;
        if ((BenchNow() - t0) * 1000 > dwTimeoutMs)
            return false;
        Sleep(POLL_MS);
    }
}

// Drives the copy's uninstall dialog to its end; the time Finish showed, 0 when the
// dialog did not come or did not finish.
double DriveUninstallDialog(CProcessWatch& watch, DWORD dwTimeoutMs)
{
    DialogSearch search = {{}, nullptr};
    const bool bFound = WaitWatching(watch, DIALOG_WAIT_MS, [&] {
        search.processIds = watch.ProcessIds();
        EnumWindows(FindUninstallDialog, reinterpret_cast<LPARAM>(&search));
        return search.hFound != nullptr;
    });
    if (!bFound)
        return 0;
    HWND hDlg = search.hFound;
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_BTN_UNINSTALL)));
    if (!WaitWatching(watch, dwTimeoutMs, [&] { return !IsWindow(hDlg) || IsVisibleControl(hDlg, IDC_BTN_FINISH); }) ||
        !IsWindow(hDlg))
        return 0;
    const double dFinished = BenchNow();
    PostMessageW(GetDlgItem(hDlg, IDC_BTN_FINISH), BM_CLICK, 0, 0);
    return dFinished;
}

void TakePeaks(const CProcessWatch& watch, RemovalOutcome& removal)
{
    if (watch.PeakWorkingSet() > removal.process.u8PeakWorkingSet)
        removal.process.u8PeakWorkingSet = watch.PeakWorkingSet();
    if (watch.PeakPrivate() > removal.process.u8PeakPagefile)
        removal.process.u8PeakPagefile = watch.PeakPrivate();
    removal.strCopies = watch.Names();
}

}  // namespace

RemovalOutcome CInstalledUninstaller::RemoveVantor(const std::wstring& strFolder, DWORD dwTimeoutMs)
{
    RemovalOutcome removal;
    CProcessWatch watch({L"Uinstallation_"});
    const double t0 = BenchNow();
    removal.process =
        CChildProcess::Run(Quoted(strFolder + L"\\Uninstall.exe") + L" /QUIET", dwTimeoutMs, &watch);
    double dEnd = BenchNow();
    if (!removal.process.bStarted || removal.process.bTimedOut)
        return removal;
    // With the switch it ends after its copy, the product gone (but perhaps for a file
    // its copy deletes last); without it, at once, its copy still running or not yet seen.
    watch.Poll();
    removal.bQuiet = removal.process.dwExitCode == 0 &&
                     (FootprintOf(strFolder).u8Files == 0 || (watch.AnyFound() && watch.AllEnded()));
    if (!removal.bQuiet) {
        dEnd = DriveUninstallDialog(watch, dwTimeoutMs);
        removal.bDialog = dEnd > 0;
        if (!removal.bDialog) {
            TakePeaks(watch, removal);
            removal.u8FilesLeft = FootprintOf(strFolder).u8Files;
            return removal;
        }
    }
    WaitWatching(watch, COPY_END_WAIT_MS, [&] { return watch.AllEnded(); });
    // What the copy deletes after its work (its own uninstaller) may go a moment later.
    bool bFirst = true;
    removal.bDone = WaitWatching(watch, LAST_FILES_WAIT_MS, [&] {
        removal.u8FilesLeft = FootprintOf(strFolder).u8Files;
        if (removal.u8FilesLeft == 0 && !bFirst)
            dEnd = BenchNow();
        bFirst = false;
        return removal.u8FilesLeft == 0;
    });
    removal.process.dSeconds = dEnd - t0;
    TakePeaks(watch, removal);
    return removal;
}

RemovalOutcome CInstalledUninstaller::RemoveNsis(const std::wstring& strFolder, DWORD dwTimeoutMs)
{
    RemovalOutcome removal;
    // NSIS 3 names its copy "Un.exe", NSIS 2 "Au_.exe".
    CProcessWatch watch({L"Un.", L"Au_"});
    const double t0 = BenchNow();
    removal.process = CChildProcess::Run(Quoted(strFolder + L"\\Uninstall.exe") + L" /S", dwTimeoutMs, &watch);
    if (!removal.process.bStarted || removal.process.bTimedOut)
        return removal;
    removal.bDone = WaitWatching(watch, dwTimeoutMs, [&] { return !PathExists(strFolder); });
    removal.process.dSeconds = BenchNow() - t0;
    WaitWatching(watch, COPY_END_WAIT_MS, [&] { return watch.AllEnded(); });
    removal.u8FilesLeft = FootprintOf(strFolder).u8Files;
    TakePeaks(watch, removal);
    return removal;
}
