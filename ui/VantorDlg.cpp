#include "ui/VantorDlg.h"

#include "config/UIConfig.h"
#include "framework/Dc.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "ui/AboutDlg.h"
#include "ui/ImageOperation.h"
#include "ui/ProgramTexts.h"
#include "ui/ResourceIds.h"
#include "util/Privileges.h"

IMPLEMENT_DYNAMIC(CVantorDlg, CDialog)

namespace {
const UINT kTrayCallbackMessage = 1024;
const UINT kTrayIconId = 135;
// How long the balloon of a silent installation stays before the icon goes.
const DWORD kBalloonTimeMs = 3000;

// The package's working directory with its trailing backslash; empty before unpacking,
// so that no picture is looked for in whatever folder is current.
CStringW ExtractDir()
{
    CStringW strDir;
    GetPackageParser()->GetExtractDir(strDir);
    return strDir;
}
}  // namespace

CVantorDlg::CVantorDlg(int32_t nMode, int32_t bSilent, CWnd* pParent, int32_t bQuiet)
    : CDialog(IDD_VANTOR_DIALOG, pParent), _nMode(nMode), _bSilent(bSilent || bQuiet), _bQuiet(bQuiet)
{
    CStringW strDir = ExtractDir();
    if (!strDir.IsEmpty()) {
        CImageOperation image;
        _hIcon = image.LoadIconFile(strDir + L"logo.ico");
    }
    OVLOG(OV_LOG_INFO, "CVantorDlg::CVantorDlg()->Installation mode: %d. _bSilent = %d. _bQuiet = %d.", _nMode,
          _bSilent, _bQuiet);
}

CVantorDlg::~CVantorDlg()
{
    // The window (and with it the worker) is gone by now; the tray icon before the icon.
    _trayIcon.Remove();
    if (_hIcon)
        DestroyIcon(_hIcon);
}

CStringW CVantorDlg::LoadText(const wchar_t* pszKey, int32_t nCapacity)
{
    std::wstring strBuffer(static_cast<size_t>(nCapacity), L'\0');
    int32_t nSize = nCapacity;
    if (!GetUIConfig()->GetString(pszKey, &strBuffer[0], nSize))
        return CStringW();
    return CStringW(strBuffer.c_str());
}

void CVantorDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, _progress);
}

BOOL CVantorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    HMENU hMenu = GetSystemMenu(FALSE);
    if (hMenu) {
        ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(hMenu, MF_STRING, IDM_ABOUTBOX, ProgramText(TextAboutMenuItem, GetLanguageInForce()));
    }

    SetIcon(_hIcon, TRUE);
    SetIcon(_hIcon, FALSE);

    int32_t nHideMainUi = 0;
    GetUIConfig()->GetConst(L"HideMainUi", nHideMainUi, 0);
    if (((nHideMainUi == 1 || _bSilent == 1) && _nMode == DirectionInstall) || _bQuiet == 1) {
        MoveWindow(0, 0, 0, 0, FALSE);  // a silent installation has no visible area
        _bNeverShown = true;
    } else {
        CenterWindow();  // the template places it at the screen's corner
    }

    SetDlgItemText(IDC_BTN_INSTALL, LoadText(L"IDS_INSTALL", 512));
    SetDlgItemText(IDC_BTN_UNINSTALL, LoadText(L"IDS_UNINSTALL", 512));
    SetDlgItemText(IDC_BTN_CANCEL, LoadText(L"IDS_CANCEL", 512));
    ShowDlgItem(IDC_BTN_FINISH, SW_HIDE);
    SetDlgItemText(IDC_BTN_FINISH, LoadText(L"IDS_FINISH", 512));
    bool bUninstall = _nMode == DirectionUninstall;
    SetWindowText(LoadText(bUninstall ? L"IDS_MAIN_UI_UNINSTALL_TITLE" : L"IDS_MAIN_UI_INSTALL_TITLE", 512));
    SetDlgItemText(IDC_STATIC_TIP, LoadText(bUninstall ? L"IDS_WELCOME_UNINSTALL" : L"IDS_WELCOME", 512));

    ShowDlgItem(IDC_BTN_INSTALL, _nMode == DirectionInstall ? SW_SHOW : SW_HIDE);
    ShowDlgItem(IDC_BTN_UNINSTALL, _nMode == DirectionInstall ? SW_HIDE : SW_SHOW);

    _progress.SetRange(0, 100);

    // A quiet removal runs at once too: nobody is there to press its button.
    if ((_bSilent == 1 && _nMode == DirectionInstall) || _bQuiet == 1) {
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);  // no taskbar button either
        StartWorker();
    }
    return TRUE;
}

LRESULT CVantorDlg::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_WORKER_DONE) {
        OnWorkerDone(static_cast<uint32_t>(wParam));
        return 0;
    }
    // The modal run shows its window; a silent installation's stays hidden. Taking a
    // shown window down again can cost seconds where the window system waits for a
    // window manager that is not there (an X server without one, under Wine).
    if (uMsg == WM_WINDOWPOSCHANGING && _bNeverShown && lParam)
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return CDialog::WindowProc(uMsg, wParam, lParam);
}

BOOL CVantorDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_BTN_INSTALL:
            OnBtnInstall();
            return TRUE;
        case IDC_BTN_UNINSTALL:
            OnBtnUninstall();
            return TRUE;
        case IDC_BTN_CANCEL:
            OnCancel();
            return TRUE;
        case IDC_BTN_FINISH:
            OnBtnFinish();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CVantorDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(GetLanguageInForce(), this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

void CVantorDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        RECT rc;
        GetClientRect(&rc);
        int x = (rc.right - rc.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (rc.bottom - rc.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        if (_hIcon)
            dc.DrawIcon(x, y, _hIcon);
        return;
    }

    Default();  // the dialog and its controls paint themselves
    HWND hFrame = GetDlgItem(IDC_STATIC_LOGO);
    CStringW strDir = ExtractDir();
    if (!hFrame || strDir.IsEmpty())
        return;
    RECT rcLogo;
    ::GetWindowRect(hFrame, &rcLogo);
    ScreenToClient(&rcLogo);
    CClientDC dc(this);
    CImageOperation image;
    image.DrawImage(dc.GetSafeHdc(), rcLogo, strDir + L"logo.png");
}

HCURSOR CVantorDlg::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(_hIcon);
}

void CVantorDlg::OnOK()
{
    // Enter without a focused button must not end the dialog: there is no default button.
}

void CVantorDlg::OnCancel()
{
    RequestEnd(IDCANCEL);
}

void CVantorDlg::OnBtnInstall()
{
    OVLOG(OV_LOG_INFO, "CVantorDlg::OnBtnInstall()");
    if (_bWorkerStarted == 1)
        return;
    EnableDlgItem(IDC_BTN_INSTALL, FALSE);
    EnableDlgItem(IDC_BTN_UNINSTALL, FALSE);
    StartWorker();
}

void CVantorDlg::OnBtnUninstall()
{
    OVLOG(OV_LOG_INFO, "CVantorDlg::OnBtnUninstall()");
    if (_bWorkerStarted == 1)
        return;
    EnableDlgItem(IDC_BTN_INSTALL, FALSE);
    EnableDlgItem(IDC_BTN_UNINSTALL, FALSE);
    StartWorker();
}

void CVantorDlg::OnBtnFinish()
{
    // The worker shows Finish just before it ends.
    JoinWorker();
    EndDialog(IDOK);
    // After an uninstallation the tool is gone: starting it could only fail (or find
    // a stray copy of the same name).
    if (_nMode != DirectionInstall) {
        OVLOG(OV_LOG_INFO, "CVantorDlg::OnBtnFinish()->Nothing to start after an uninstallation.");
        return;
    }
    CPackageExecutor engine(this);
    engine.StartAppAfterInstallation();
}

void CVantorDlg::OnDestroy()
{
    // Reached with the worker still running only when something else ended the modal
    // loop (a quit message): it counts as a cancel, and the worker finishes first.
    if (_pWorker) {
        _bEndRequested = true;
        JoinWorker();
    }
    // A quiet run opens nothing a deployment tool would have to close.
    if (_nInstallResult == 1 && !_bEndRequested && !_bQuiet) {
        CPackageExecutor engine(this);
        engine.OpenUrlWhenInstalled();
    }
    CDialog::OnDestroy();
}

void CVantorDlg::StartWorker()
{
    // Suspended first: the object must keep its handle for the join.
    _pWorker = AfxBeginThread(InstallThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!_pWorker) {
        OVLOG(OV_LOG_ERROR, "CVantorDlg::StartWorker()->Failed to start the worker thread, last error: %d.",
              (int)GetLastError());
        ShowDone(_nMode == DirectionUninstall ? L"IDS_UNINSTALL_FAILED" : L"IDS_INSTALL_FAILED");
        _u4ExitCode = ExitFailed;
        if (_bSilent == 1)
            EndDialog(IDCANCEL);
        return;
    }
    _pWorker->m_bAutoDelete = FALSE;
    _bWorkerStarted = 1;
    _pWorker->ResumeThread();
}

void CVantorDlg::RequestEnd(int nResult)
{
    if (!_pWorker) {
        EndDialog(nResult);
        return;
    }
    if (_bEndRequested)
        return;
    // Half a product is worse to leave behind than a whole one, so a removal is not
    // cut short; and what it did is then shown, with Finish.
    if (_nMode == DirectionUninstall) {
        OVLOG(OV_LOG_INFO, "CVantorDlg::RequestEnd()->The removal runs to its end and shows its result.");
        EnableDlgItem(IDC_BTN_CANCEL, FALSE);
        return;
    }
    OVLOG(OV_LOG_INFO, "CVantorDlg::RequestEnd()->The worker is running; the dialog ends when it has finished.");
    _bEndRequested = true;
    _nEndResult = nResult;
    // The installation stops at the next file.
    _bCancelRequested = true;
    EnableDlgItem(IDC_BTN_CANCEL, FALSE);
}

void CVantorDlg::JoinWorker()
{
    if (!_pWorker || _bJoining)
        return;
    _bJoining = true;
    HANDLE hThread = _pWorker->m_hThread;
    bool bQuit = false;
    WPARAM wQuitCode = 0;
    for (;;) {
        DWORD dwWait = ::MsgWaitForMultipleObjects(1, &hThread, FALSE, 100, QS_ALLINPUT);
        if (dwWait == WAIT_OBJECT_0)
            break;
        if (dwWait == WAIT_FAILED) {
            OVLOG(OV_LOG_ERROR, "CVantorDlg::JoinWorker()->MsgWaitForMultipleObjects failed, last error: %d.",
                  (int)GetLastError());
            ::Sleep(50);
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                bQuit = true;  // for the loop outside, once the worker is done
                wQuitCode = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    delete _pWorker;
    _pWorker = nullptr;
    _bJoining = false;
    // What the worker did, not what was asked: a cancel that came after the file step
    // changed nothing, and the code says how the run ended.
    _u4ExitCode = _u4WorkerExitCode;
    OVLOG(OV_LOG_INFO, "CVantorDlg::JoinWorker()->The worker has ended, exit code %u.", _u4ExitCode);
    if (bQuit)
        ::PostQuitMessage(static_cast<int>(wQuitCode));
}

void CVantorDlg::OnWorkerDone(uint32_t u4ExitCode)
{
    (void)u4ExitCode;  // the join reads the worker's outcome itself
    if (_bJoining)
        return;  // a wait further up finishes the join
    JoinWorker();
    if (!m_hWnd)
        return;
    if (_bEndRequested) {
        EndDialog(_nEndResult);
    } else if (_bSilent == 1) {
        EndDialog(IDOK);
    } else {
        HWND hFinish = GetDlgItem(IDC_BTN_FINISH);
        if (hFinish && ::IsWindowVisible(hFinish))
            SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hFinish), TRUE);
    }
}

int32_t CVantorDlg::OnProgress(int32_t nPercentage)
{
    _progress.SetPos(nPercentage);
    return 1;
}

void CVantorDlg::ShowDone(const wchar_t* pszTipKey)
{
    ShowDlgItem(IDC_BTN_INSTALL, SW_HIDE);
    ShowDlgItem(IDC_BTN_UNINSTALL, SW_HIDE);
    ShowDlgItem(IDC_BTN_CANCEL, SW_HIDE);
    ShowDlgItem(IDC_BTN_FINISH, SW_SHOW);
    SetDlgItemText(IDC_STATIC_TIP, LoadText(pszTipKey, 1024));
}

UINT CVantorDlg::InstallThreadProc(LPVOID pParam)
{
    CVantorDlg* pDlg = static_cast<CVantorDlg*>(pParam);
    OVLOG(OV_LOG_INFO, "CVantorDlg::InstallThreadProc()->Worker started, mode %d.", pDlg->_nMode);
    uint32_t u4ExitCode = ExitFailed;
    if (!IsAdministrator()) {
        pDlg->SetDlgItemText(IDC_STATIC_TIP, LoadText(L"IDS_NEED_ADMIN", 1024));
    } else {
        try {
            if (pDlg->_nMode == DirectionInstall) {
                if (pDlg->RunInstall())
                    u4ExitCode = pDlg->_bNeedReboot ? ExitRebootRequired : ExitSuccess;
                else if (pDlg->_bCancelled)
                    u4ExitCode = ExitUserCancelled;
            } else if (pDlg->_nMode == DirectionUninstall) {
                if (pDlg->Uninstall())
                    u4ExitCode = pDlg->_bNeedReboot ? ExitRebootRequired : ExitSuccess;
            }
        } catch (...) {
            OVLOG(OV_LOG_ERROR, "CVantorDlg::InstallThreadProc()->Exception caught!");
            // Not left in the Working state: the user (or a silent run) must see the end.
            pDlg->ShowDone(pDlg->_nMode == DirectionUninstall ? L"IDS_UNINSTALL_FAILED" : L"IDS_INSTALL_FAILED");
            u4ExitCode = ExitFailed;
        }
    }
    pDlg->_u4WorkerExitCode = u4ExitCode;
    // The last touch of the dialog: the user-interface thread joins this thread before
    // the window goes, so the message always finds it.
    pDlg->PostMessage(WM_WORKER_DONE, u4ExitCode);
    return 0;
}

BOOL CVantorDlg::RunInstall()
{
    CStringW strTitle = LoadText(L"IDS_MAIN_UI_INSTALL_TITLE", 1024);
    CPackageExecutor engine(this);
    engine.SetCancelFlag(&_bCancelRequested);
    ShowDlgItem(IDC_PROGRESS, SW_SHOW);
    SetDlgItemText(IDC_STATIC_TIP, LoadText(L"IDS_TIP_INSTALLING_PRODUCT", 1024));

    int32_t nResult = engine.Install(_bSilent);
    _bNeedReboot = engine.NeedReboot();
    _bCancelled = engine.WasCancelled();
    OVLOG(OV_LOG_INFO, "CVantorDlg::RunInstall()->Install result: %d, need reboot: %d, cancelled: %d.", nResult,
          _bNeedReboot, _bCancelled ? 1 : 0);
    if (!nResult) {
        ShowDone(L"IDS_INSTALL_FAILED");
        return FALSE;
    }

    const wchar_t* pszResultKey = (_bSilent == 0 && _bNeedReboot) ? L"IDS_REBOOT" : L"IDS_INSTALL_OK";
    ShowDone(pszResultKey);
    if (_bSilent == 1 && _bQuiet == 0) {
        CStringW strResult = LoadText(pszResultKey, 1024);
        BOOL bCreated = _trayIcon.Create(m_hWnd, kTrayCallbackMessage, strResult, _hIcon, kTrayIconId);
        BOOL bShown = _trayIcon.ShowBalloon(strResult, strTitle, 0, NIIF_INFO);
        OVLOG(OV_LOG_INFO, "CVantorDlg::RunInstall()->Tray icon: %d, balloon: %d, text: %S", bCreated, bShown,
              strResult.GetString());
        ::Sleep(kBalloonTimeMs);
        _trayIcon.Remove();
    }
    _nInstallResult = nResult;
    return TRUE;
}

BOOL CVantorDlg::Uninstall()
{
    CPackageExecutor engine(this);
    SetDlgItemText(IDC_STATIC_TIP, LoadText(L"IDS_TIP_UNINSTALLING_PRODUCT", 1024));

    OVLOG(OV_LOG_INFO, "CVantorDlg::Uninstall()->Brefore uninstalling...");
    int32_t nResult = engine.Uninstall();
    OVLOG(OV_LOG_INFO, "CVantorDlg::Uninstall()->After uninstalling.");
    _bNeedReboot = engine.NeedReboot();

    ShowDone(nResult == 1 ? L"IDS_UNINSTALL_OK" : L"IDS_UNINSTALL_FAILED");
    return nResult == 1;
}
