#include "engine/PackageExecutor.h"

#include "log/OvLog.h"
#include "util/SystemInfo.h"

CPackageExecutor::CPackageExecutor(CProgressObserver* pObserver) : _pObserver(pObserver), _bNeedReboot(0)
{
    // Program Files lives on the Windows drive, whichever drive that is.
    wchar_t szWindows[MAX_PATH] = {0};
    UINT nLength = GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR,
              "CPackageExecutor::CPackageExecutor()->Failed to call GetSystemWindowsDirectory, last error: %d.",
              (int)GetLastError());
        szWindows[0] = L'\0';
    }
    szWindows[3] = L'\0';
    _strProgramFilesDir = szWindows;
    _strProgramFilesDir += IsWow64() ? L"Program Files (x86)\\" : L"Program Files\\";
}

CPackageExecutor::~CPackageExecutor() = default;

void CPackageExecutor::ReportProgress(int32_t nPercentage)
{
    // Each report is a message the user-interface thread must handle: a value already
    // shown is not sent again.
    if (nPercentage == _nLastProgress)
        return;
    _nLastProgress = nPercentage;
    // An engine made without an observer still runs its steps; only nobody watches.
    if (_pObserver)
        _pObserver->OnProgress(nPercentage);
}

void CPackageExecutor::ReportFileProgress(int32_t nPlaced, int32_t nTotal)
{
    // Whole percents only, so a product of 100,000 entries sends at most 24 reports.
    if (nTotal > 0)
        ReportProgress(25 + (int32_t)((int64_t)23 * nPlaced / nTotal));
}

int32_t CPackageExecutor::Install(int32_t bSilent)
{
    (void)bSilent;
    // Destinations under the system folder must reach the native one on 64-bit Windows.
    bool bSuspended = IsWow64() != 0;
    if (bSuspended)
        SuspendFsRedirection(true);

    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->CloseAppBeforeInstallation");
    CloseAppBeforeInstallation();
    ReportProgress(25);

    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->DeployFiles");
    int32_t nResult = DeployFiles();
    ReportProgress(48);

    if (_cancel == CancelBeforeAnyFile) {
        OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->Cancelled before the first file: nothing is changed.");
        if (bSuspended)
            SuspendFsRedirection(false);
        return 0;
    }

    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->SetShortcut");
    ApplyShortcuts(DirectionInstall);
    ReportProgress(75);

    // A product that cannot be removed from the list of installed programs was not
    // installed successfully.
    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->SetRegistry");
    if (!SetRegistry(DirectionInstall))
        nResult = 0;
    ReportProgress(85);

    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->RebuildIconCache");
    RebuildIconCache();
    ReportProgress(100);

    OVLOG(OV_LOG_INFO, "CPackageExecutor::Install()->Finished!");
    if (bSuspended)
        SuspendFsRedirection(false);
    return nResult;
}

int32_t CPackageExecutor::Uninstall()
{
    bool bSuspended = IsWow64() != 0;
    if (bSuspended)
        SuspendFsRedirection(true);

    CloseAppBeforeInstallation();
    ReportProgress(30);

    ApplyShortcuts(DirectionUninstall);
    ReportProgress(55);

    // The product leaves the list of installed programs only once its files are gone:
    // a removal that fails, or is cut short, leaves it there to be removed again.
    int32_t nResult = UndeployFiles();
    ReportProgress(90);
    if (nResult && !SetRegistry(DirectionUninstall))
        nResult = 0;
    ReportProgress(100);

    if (bSuspended)
        SuspendFsRedirection(false);
    // The shell refreshes with the caller's own view of the file system.
    RebuildIconCache();
    return nResult;
}
