// The window framework: run-time classes, a modal dialog with its hooks and bound
// controls, the end of the modal loop, threads, and the installer's templates.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "ui/ResourceIds.h"
#include "framework/ComboBox.h"
#include "framework/Dialog.h"
#include "framework/ProgressCtrl.h"
#include "framework/WinThread.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/ui/FailWindowCreation.h"
#include "tests/ui/UiTestRes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/SplashWnd.h"
#include "ui/TrayIcon.h"

namespace {
// Upper bound in milliseconds for every wait on a dialog or thread.
const DWORD kWaitMs = 15000;

// Waits for a top-level dialog-class window ("#32770") of this process with the caption, then
// until it is visible; returns null if either wait times out, and the callers then skip their
// steps.
HWND WaitForVisibleDialog(const wchar_t* pszCaption)
{
    HWND hDlg = guidriver::WaitForTopWindow(L"#32770", pszCaption, kWaitMs, GetCurrentProcessId());
    if (hDlg && guidriver::WaitUntil([&] { return IsWindowVisible(hDlg) != FALSE; }, kWaitMs))
        return hDlg;
    return nullptr;
}

// Counts its creation, initialisation and destruction so tests can check each happens once per
// DoModal; binds the progress bar and combo box to the template's controls.
class CTestDlg : public CDialog {
public:
    CTestDlg() : CDialog(IDD_TEST_DIALOG) {}

    CProgressCtrl _progress;
    CComboBox _combo;
    int _nCreate = 0;
    int _nInitDialog = 0;
    int _nDestroy = 0;
    bool _bQuitFromWorker = false;
    int _nEndInInit = 0;  // non-zero: EndDialog with it during initialisation

protected:
    int OnCreate(LPCREATESTRUCTW pCreate) override
    {
        ++_nCreate;
        return CDialog::OnCreate(pCreate);
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        // These bindings let OnInitDialog drive _progress and _combo once the base OnInitDialog
        // has run.
        DDX_Control(pDX, IDC_TEST_PROGRESS, _progress);
        DDX_Control(pDX, IDC_TEST_COMBO, _combo);
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        ++_nInitDialog;
        _progress.SetRange(0, 100);
        _progress.SetPos(40);
        for (const wchar_t* pszItem : {L"简体中文", L"English", L"繁體中文"})
        {
            int nIndex = _combo.AddString(pszItem);
            // The item data is 100 plus the index where the item landed; with the items left in
            // the order added, index 2 holds 102, which the modal test reads back.
            _combo.SetItemData(nIndex, 100 + nIndex);
        }
        _combo.SetCurSel(2);
        SetDlgItemText(IDC_TEST_LABEL, L"Ready");
        if (_bQuitFromWorker) {
            // As the installer's worker ends a silent run: WM_QUIT posted to the window.
            CWinThread* pThread = AfxBeginThread(
                [](LPVOID pParam) -> UINT {
                    ::PostMessageW(static_cast<HWND>(pParam), WM_QUIT, 0, 0);
                    return 0;
                },
                m_hWnd);
            EXPECT_NE(nullptr, pThread);
        }
        // Ends the dialog before its loop has run; DoModal must still return this value and
        // OnDestroy must still run once.
        if (_nEndInInit)
            EndDialog(_nEndInInit);
        return TRUE;
    }

    void OnDestroy() override
    {
        ++_nDestroy;
        CDialog::OnDestroy();
    }
};
}  // namespace

// IsKindOf walks up the run-time class chain; CTestDlg declares no class information of its own,
// so it reports "CDialog", and a null class gives false.
TEST(Framework, RuntimeClassInformation)
{
    CTestDlg dlg;
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_STREQ("CDialog", dlg.GetRuntimeClass()->m_lpszClassName);
    CTrayIcon tray;
    EXPECT_TRUE(tray.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(tray.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_STREQ("CTrayIcon", tray.GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(RUNTIME_CLASS(CSplashWnd)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(RUNTIME_CLASS(CWnd)->IsDerivedFrom(RUNTIME_CLASS(CDialog)));
    EXPECT_FALSE(dlg.IsKindOf(nullptr));
}

TEST(Framework, ModalDialogBindsControlsAndEndsWithItsResult)
{
    CTestDlg dlg;
    INT_PTR nResult = 0;
    std::wstring strLabel, strItem;
    LRESULT nPos = 0, nSel = 0, nData = 0;
    // DoModal runs while the second function drives the dialog; the driver reads what OnInitDialog
    // set, then presses OK, which ends DoModal with IDOK.
    RunWithDriver([&] { nResult = dlg.DoModal(); },
                  [&] {
                      HWND hDlg = WaitForVisibleDialog(L"Framework test");
                      if (!hDlg)
                          return;
                      strLabel = guidriver::GetControlText(hDlg, IDC_TEST_LABEL);
                      nPos = SendDlgItemMessageW(hDlg, IDC_TEST_PROGRESS, PBM_GETPOS, 0, 0);
                      nSel = SendDlgItemMessageW(hDlg, IDC_TEST_COMBO, CB_GETCURSEL, 0, 0);
                      // Item data at index 2 is expected to be 102, 100 + 2 from OnInitDialog.
                      nData = SendDlgItemMessageW(hDlg, IDC_TEST_COMBO, CB_GETITEMDATA, 2, 0);
                      wchar_t szItem[32] = {0};
                      SendDlgItemMessageW(hDlg, IDC_TEST_COMBO, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(szItem));
                      strItem = szItem;
                      guidriver::PressButton(hDlg, IDOK);
                  });
    EXPECT_EQ(IDOK, nResult);
    EXPECT_EQ(L"Ready", strLabel);
    EXPECT_EQ(40, nPos);
    EXPECT_EQ(2, nSel);
    EXPECT_EQ(102, nData);
    EXPECT_EQ(L"简体中文", strItem);
    EXPECT_EQ(1, dlg._nCreate);
    EXPECT_EQ(1, dlg._nInitDialog);
    EXPECT_EQ(1, dlg._nDestroy);
    // After DoModal returns, the window is destroyed and the handle cleared.
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

TEST(Framework, CloseAndEscapeCancel)
{
    // nWay 0 closes the window and nWay 1 sends Escape to the OK button; both must end with
    // IDCANCEL.
    for (int nWay = 0; nWay < 2; ++nWay) {
        CTestDlg dlg;
        INT_PTR nResult = 0;
        RunWithDriver([&] { nResult = dlg.DoModal(); },
                      [&] {
                          HWND hDlg = WaitForVisibleDialog(L"Framework test");
                          if (!hDlg)
                              return;
                          if (nWay == 0)
                              guidriver::CloseWindow(hDlg);
                          else
                              guidriver::PostKey(GetDlgItem(hDlg, IDOK), VK_ESCAPE);
                      });
        EXPECT_EQ(IDCANCEL, nResult) << nWay;
    }
}

TEST(Framework, EndDialogDuringInitialisation)
{
    CTestDlg dlg;
    dlg._nEndInInit = 77;
    EXPECT_EQ(77, dlg.DoModal());
    EXPECT_EQ(1, dlg._nDestroy);
}

TEST(Framework, PostedQuitEndsOnlyThatDialog)
{
    CTestDlg dlg;
    dlg._bQuitFromWorker = true;
    // The worker's WM_QUIT ends this dialog with -1, and OnDestroy still runs once.
    EXPECT_EQ(-1, dlg.DoModal());
    EXPECT_EQ(1, dlg._nDestroy);

    // No quit message is left over for the thread's next modal loop.
    CTestDlg next;
    INT_PTR nResult = 0;
    // Had the quit message been left in the queue, this second loop would end at once instead of
    // with the driver's IDCANCEL.
    RunWithDriver([&] { nResult = next.DoModal(); },
                  [&] {
                      HWND hDlg = WaitForVisibleDialog(L"Framework test");
                      if (hDlg)
                          guidriver::PressButton(hDlg, IDCANCEL);
                  });
    EXPECT_EQ(IDCANCEL, nResult);
}

TEST(Framework, MissingTemplateFails)
{
    // An id with no dialog template: DoModal fails with -1.
    CDialog dlg(4711);
    EXPECT_EQ(-1, dlg.DoModal());
}

namespace {
// Counts its ends; with bAutoDelete it deletes itself after its window, as the
// splash does.
class CCountedWnd : public CWnd {
public:
    // Which creation message the window refuses: FALSE from WM_NCCREATE or -1 from WM_CREATE,
    // either of which makes creation fail.
    enum Refusal { kNoRefusal, kRefuseNcCreate, kRefuseCreate };
    CCountedWnd(Refusal refusal, bool bAutoDelete) : _refusal(refusal), _bAutoDelete(bAutoDelete) {}
    ~CCountedWnd() override { ++s_nDestructed; }

    // Shared by every instance and reset before each case, so each case counts only its own
    // window.
    static int s_nPostNcDestroy;
    static int s_nDestructed;

protected:
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_NCCREATE && _refusal == kRefuseNcCreate)
            return FALSE;
        if (uMsg == WM_CREATE && _refusal == kRefuseCreate)
            return -1;
        return CWnd::WindowProc(uMsg, wParam, lParam);
    }
    // With _bAutoDelete the object deletes itself here, so nothing may touch it afterwards.
    void PostNcDestroy() override
    {
        ++s_nPostNcDestroy;
        if (_bAutoDelete)
            delete this;
    }

private:
    Refusal _refusal;
    bool _bAutoDelete;
};
int CCountedWnd::s_nPostNcDestroy = 0;
int CCountedWnd::s_nDestructed = 0;

// One way for creation to fail, with what to set up before CreateEx.
struct CreateFailureCase {
    const char* pszName;
    bool bUnregisteredClass;
    CCountedWnd::Refusal refusal;
    int nHookWay;  // a CFailWindowCreation::Way, or -1 for none
};
}  // namespace

// A window that failed after the framework had routed it to its object was
// deleted on WM_NCDESTROY and again by the caller, and one that failed before (no
// such class, or cancelled by a hook) never had PostNcDestroy run.
TEST(Framework, FailedCreateEndsTheObjectOnce)
{
    const CreateFailureCase kCases[] = {
        {"class not registered", true, CCountedWnd::kNoRefusal, -1},
        {"WM_NCCREATE refused", false, CCountedWnd::kRefuseNcCreate, -1},
        {"WM_CREATE refused", false, CCountedWnd::kRefuseCreate, -1},
        {"cancelled by a creation hook", false, CCountedWnd::kNoRefusal, CFailWindowCreation::kCancelByHook},
    };
    // A class name for plain windows; only the first case uses an unregistered name instead.
    const wchar_t* pszClass = AfxRegisterWndClass(0);
    ASSERT_NE(nullptr, pszClass);
    for (const CreateFailureCase& c : kCases) {
        // Each failure is tried both with the object deleting itself and with the caller owning
        // it.
        for (bool bAutoDelete : {true, false}) {
            SCOPED_TRACE(std::string(c.pszName) + (bAutoDelete ? ", deletes itself" : ", owned by the caller"));
            CCountedWnd::s_nPostNcDestroy = 0;
            CCountedWnd::s_nDestructed = 0;
            std::unique_ptr<CFailWindowCreation> pFail;
            // The watcher must exist before CreateEx so its hook sees this window.
            if (c.nHookWay >= 0)
                pFail.reset(new CFailWindowCreation(static_cast<CFailWindowCreation::Way>(c.nHookWay)));
            CCountedWnd* pWnd = new CCountedWnd(c.refusal, bAutoDelete);
            EXPECT_FALSE(pWnd->CreateEx(0, c.bUnregisteredClass ? L"Vantor:not registered" : pszClass, L"Counted",
                                        WS_POPUP, 0, 0, 10, 10, nullptr));
            if (pFail) {
                EXPECT_EQ(pWnd, pFail->GetRoutedObject());
            }
            // Every failure path, whether or not a window was ever routed, ends with exactly one
            // PostNcDestroy.
            EXPECT_EQ(1, CCountedWnd::s_nPostNcDestroy);
            if (bAutoDelete) {
                EXPECT_EQ(1, CCountedWnd::s_nDestructed);  // by the framework: the caller must not touch it
            } else {
                EXPECT_EQ(0, CCountedWnd::s_nDestructed);
                // When the caller owns the object, the framework clears m_hWnd and leaves the
                // delete to the caller.
                EXPECT_EQ(nullptr, pWnd->m_hWnd);
                delete pWnd;
            }
        }
    }

    // A window that is made still lives until it is destroyed, and ends its object once.
    CCountedWnd::s_nPostNcDestroy = 0;
    CCountedWnd::s_nDestructed = 0;
    CCountedWnd* pWnd = new CCountedWnd(CCountedWnd::kNoRefusal, true);
    // On success PostNcDestroy waits for DestroyWindow, then runs once and deletes the object, so
    // pWnd is not used after that.
    ASSERT_TRUE(pWnd->CreateEx(0, pszClass, L"Counted", WS_POPUP, 0, 0, 10, 10, nullptr));
    EXPECT_TRUE(pWnd->IsWindow());
    EXPECT_EQ(0, CCountedWnd::s_nPostNcDestroy);
    pWnd->DestroyWindow();
    EXPECT_EQ(1, CCountedWnd::s_nPostNcDestroy);
    EXPECT_EQ(1, CCountedWnd::s_nDestructed);
}

// A dialog whose window was cancelled after routing kept the dead handle.
TEST(Framework, DialogWhoseWindowFailsEndsCleanly)
{
    // For both ways DoModal returns -1, the routed object is the dialog itself, m_hWnd is cleared
    // and OnInitDialog never runs.
    for (CFailWindowCreation::Way way : {CFailWindowCreation::kCancelByHook, CFailWindowCreation::kRefuseNcCreate}) {
        CTestDlg dlg;
        CFailWindowCreation fail(way);
        EXPECT_EQ(-1, dlg.DoModal()) << way;
        EXPECT_EQ(&dlg, fail.GetRoutedObject()) << way;
        EXPECT_EQ(nullptr, dlg.m_hWnd) << way;
        EXPECT_EQ(0, dlg._nInitDialog) << way;
    }
}

TEST(Framework, BeginThreadRunsTheProcedure)
{
    std::atomic<int> nValue(0);
    // Created suspended so m_bAutoDelete is cleared before the procedure can run and end; the test
    // keeps pThread for the wait and the exit code and deletes it itself.
    CWinThread* pThread = AfxBeginThread(
        [](LPVOID pParam) -> UINT {
            *static_cast<std::atomic<int>*>(pParam) = 42;
            return 7;
        },
        &nValue, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, pThread);
    pThread->m_bAutoDelete = FALSE;
    // Still 0 here, proving the procedure has not run before ResumeThread.
    EXPECT_EQ(0, nValue.load());
    pThread->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pThread->m_hThread, kWaitMs));
    DWORD dwExit = 0;
    GetExitCodeThread(pThread->m_hThread, &dwExit);
    EXPECT_EQ(7u, dwExit);
    EXPECT_EQ(42, nValue.load());
    delete pThread;
}

namespace {
// An expected control: its place and size in dialog units, its text (null skips the text check)
// and whether it starts visible.
struct ControlLayout {
    int nID;
    RECT rcDialogUnits;  // x, y, width, height
    const wchar_t* pszText;
    bool bVisible;
};

// What the driver measured in the running dialog, keyed by control id, next to expectations mapped
// by that same dialog so both use its font's base units.
struct TemplateSeen {
    bool bFound = false;
    std::map<int, RECT> rcControls;
    std::map<int, RECT> rcExpected;
    std::map<int, std::wstring> texts;
    std::map<int, bool> visible;
    SIZE sizeClient = {}, sizeExpected = {};
    LONG lComboStyle = 0;
};

// Runs a bare CDialog on the template and, while it is shown, records for each listed control its
// rectangle in client coordinates, its expected rectangle, text and WS_VISIBLE; also the client
// size against sizeDu and the IDC_COMBO_LANG style, then closes the dialog. A missing control is
// skipped here and fails ExpectTemplate's count check.
TemplateSeen RunTemplate(UINT nID, const wchar_t* pszCaption, const std::vector<ControlLayout>& layouts, SIZE sizeDu)
{
    TemplateSeen seen;
    CDialog dlg(nID);
    RunWithDriver([&] { dlg.DoModal(); },
                  [&] {
                      HWND hDlg = WaitForVisibleDialog(pszCaption);
                      if (!hDlg)
                          return;
                      seen.bFound = true;
                      for (const ControlLayout& layout : layouts) {
                          HWND hControl = GetDlgItem(hDlg, layout.nID);
                          if (!hControl)
                              continue;
                          RECT rc;
                          GetWindowRect(hControl, &rc);
                          // Treats the RECT as two points, turning the screen rectangle into the
                          // dialog's client coordinates.
                          MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
                          seen.rcControls[layout.nID] = rc;
                          // The dialog manager maps the place and the size, not the far corner.
                          RECT rcMapped = layout.rcDialogUnits;
                          MapDialogRect(hDlg, &rcMapped);
                          // For {48, 165, 60, 20}, the mapped left and top plus the mapped width
                          // and height give right and bottom.
                          RECT rcExpected = {rcMapped.left, rcMapped.top, rcMapped.left + rcMapped.right,
                                             rcMapped.top + rcMapped.bottom};
                          seen.rcExpected[layout.nID] = rcExpected;
                          seen.texts[layout.nID] = guidriver::GetText(hControl);
                          seen.visible[layout.nID] = (GetWindowLongW(hControl, GWL_STYLE) & WS_VISIBLE) != 0;
                      }
                      RECT rcClient, rcDu = {0, 0, sizeDu.cx, sizeDu.cy};
                      GetClientRect(hDlg, &rcClient);
                      // The whole dialog is mapped the same way, so its client size must equal
                      // sizeDu mapped, e.g. {294, 201}.
                      MapDialogRect(hDlg, &rcDu);
                      seen.sizeClient = {rcClient.right, rcClient.bottom};
                      seen.sizeExpected = {rcDu.right, rcDu.bottom};
                      // Templates without this combo give a null control and a style of 0; only
                      // the language test checks it.
                      seen.lComboStyle = GetWindowLongW(GetDlgItem(hDlg, IDC_COMBO_LANG), GWL_STYLE);
                      guidriver::CloseWindow(hDlg);
                  });
    return seen;
}

void ExpectTemplate(const TemplateSeen& seen, const std::vector<ControlLayout>& layouts)
{
    // An ASSERT here ends only this helper, skipping the control checks when no dialog was seen.
    ASSERT_TRUE(seen.bFound);
    EXPECT_EQ(seen.sizeExpected.cx, seen.sizeClient.cx);
    EXPECT_EQ(seen.sizeExpected.cy, seen.sizeClient.cy);
    for (const ControlLayout& layout : layouts) {
        ASSERT_EQ(1u, seen.rcControls.count(layout.nID)) << layout.nID;
        const RECT& rc = seen.rcControls.at(layout.nID);
        const RECT& e = seen.rcExpected.at(layout.nID);
        // All four sides must match; the message prints both rectangles.
        EXPECT_TRUE(rc.left == e.left && rc.top == e.top && rc.right == e.right && rc.bottom == e.bottom)
            << layout.nID << ": " << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << " expected "
            << e.left << "," << e.top << "," << e.right << "," << e.bottom;
        if (layout.pszText) {
            EXPECT_EQ(layout.pszText, seen.texts.at(layout.nID)) << layout.nID;
        }
        EXPECT_EQ(layout.bVisible, seen.visible.at(layout.nID)) << layout.nID;
    }
}
}  // namespace

TEST(InstallerResources, MainDialogTemplate)
{
    // Install and Uninstall share one place, as do Cancel and Finish; the logo and progress bar
    // start hidden, and their texts are not checked.
    std::vector<ControlLayout> layouts = {
        {IDC_STATIC_LOGO, {0, 0, 294, 68}, nullptr, false},
        {IDC_STATIC_TIP, {10, 80, 273, 45}, L"Tip", true},
        {IDC_PROGRESS, {10, 135, 274, 16}, nullptr, false},
        {IDC_BTN_INSTALL, {48, 165, 60, 20}, L"安装", true},
        {IDC_BTN_UNINSTALL, {48, 165, 60, 20}, L"卸载", true},
        {IDC_BTN_CANCEL, {196, 165, 60, 20}, L"取消", true},
        {IDC_BTN_FINISH, {196, 165, 60, 20}, L"完成", true},
    };
    ExpectTemplate(RunTemplate(IDD_VANTOR_DIALOG, L"Vantor", layouts, {294, 201}), layouts);
}

TEST(InstallerResources, LanguageDialogTemplate)
{
    std::vector<ControlLayout> layouts = {
        {IDC_STATIC_SELECT_LANG, {7, 15, 65, 8}, L"Select language:", true},
        {IDOK, {31, 52, 50, 14}, L"OK", true},
        {IDCANCEL, {116, 52, 50, 14}, L"Cancel", true},
    };
    TemplateSeen seen = RunTemplate(IDD_SELECT_LANG, L"Dialog", layouts, {195, 73});
    ExpectTemplate(seen, layouts);
    // The low two style bits choose the combo type, and CBS_DROPDOWNLIST is 3; without CBS_SORT
    // the items keep the order they were added in.
    EXPECT_EQ(CBS_DROPDOWNLIST, seen.lComboStyle & 3);
    EXPECT_FALSE(seen.lComboStyle & CBS_SORT);
}
