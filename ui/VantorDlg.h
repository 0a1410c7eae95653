// The installer's one window: logo banner, tip text, progress bar, and buttons that
// change with the state (Ready, Working, Done). The engine's sequence runs on a worker
// thread that the dialog starts; a silent installation runs without a visible area
// and reports its result in a tray balloon.
//
// The worker never outlives the dialog: Cancel or closing the window while it works
// only asks for the end, which comes when the worker has finished. An installation
// stops at the next file (never between a file's old and new name); an uninstallation
// runs to its end and then shows its result and Finish.
// A quiet run (install or uninstall) is never seen: no window, no balloon, the worker
// starts at once and its end ends the dialog.
// The dialog's outcome is a process exit code for deployment tools (ExitCodes below).
#pragma once

#include <windows.h>
#include <stdint.h>

#include <atomic>

#include "engine/PackageExecutor.h"
#include "framework/Dialog.h"
#include "framework/ProgressCtrl.h"
#include "framework/WinThread.h"
#include "ui/TrayIcon.h"

// Exit codes of the installer, as deployment tools read them.
enum VantorExitCode : uint32_t {
    ExitSuccess = 0,                  // installed or uninstalled
    ExitRebootRequired = 3010,        // done, a restart finishes it
    ExitUserCancelled = 1602,         // the user cancelled or declined
    ExitFailed = 1603,                // failed
    ExitNewerVersionInstalled = 1638, // a newer version is installed
    ExitAlreadyRunning = 1618,        // another instance is running
};

class CVantorDlg : public CDialog, public CProgressObserver {
    DECLARE_DYNAMIC(CVantorDlg)

public:
    // nMode: the engine's direction (DirectionInstall or DirectionUninstall); bSilent: 0 or 1;
    // bQuiet: 0 or 1 (implies silent).
    CVantorDlg(int32_t nMode, int32_t bSilent, CWnd* pParent = nullptr, int32_t bQuiet = 0);
    ~CVantorDlg() override;

    // Worker thread: sets the progress bar (a synchronous message). Returns 1.
    int32_t OnProgress(int32_t nPercentage) override;

    // The outcome as a process exit code, valid once DoModal has returned.
    uint32_t GetExitCode() const { return _u4ExitCode; }

    // The worker thread's procedure (argument: the dialog).
    static UINT InstallThreadProc(LPVOID pParam);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;

    void OnBtnInstall();
    void OnBtnUninstall();
    void OnBtnFinish();

    // Worker thread: the sequences, with the dialog's texts around them. TRUE on success.
    BOOL RunInstall();
    BOOL Uninstall();

private:
    // Posted by the worker as its last act (wParam: the exit code of its run).
    static const UINT WM_WORKER_DONE = WM_APP + 1;

    void StartWorker();
    // The worker's end reached the user-interface thread: join it and end the dialog
    // when that was asked for (a silent run, or Cancel meanwhile).
    void OnWorkerDone(uint32_t u4ExitCode);
    // Waits for the worker to end, dispatching this thread's messages meanwhile (the
    // worker's synchronous messages to the dialog need them), and takes its outcome.
    // Nothing when no worker runs.
    void JoinWorker();
    // Ends the dialog now, or, while the worker runs, once it has finished.
    void RequestEnd(int nResult);

    // Text of a UIStringTable key into a fresh buffer; empty when missing or too long.
    static CStringW LoadText(const wchar_t* pszKey, int32_t nCapacity);
    // Worker thread: the Done state's buttons and tip.
    void ShowDone(const wchar_t* pszTipKey);

    CProgressCtrl _progress;
    HICON _hIcon = nullptr;
    int32_t _nMode;
    int32_t _bSilent;
    int32_t _bQuiet;
    int32_t _nInstallResult = 0;
    CTrayIcon _trayIcon;
    int32_t _bWorkerStarted = 0;
    // A silent installation's window is never shown: it has no area anyway, and a
    // window that was never mapped costs nothing to take down again.
    bool _bNeverShown = false;

    CWinThread* _pWorker = nullptr;  // from the start until joined
    bool _bJoining = false;
    bool _bEndRequested = false;  // Cancel or close came while the worker ran
    std::atomic<bool> _bCancelRequested{false};  // read by the installing engine
    int _nEndResult = IDCANCEL;
    uint32_t _u4ExitCode = ExitUserCancelled;  // nothing done yet: closing declines
    // Written by the worker, read after the join.
    uint32_t _u4WorkerExitCode = ExitFailed;
    int32_t _bNeedReboot = 0;
    bool _bCancelled = false;  // the installation stopped for the cancel
};
