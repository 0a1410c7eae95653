// The splash window: off switch, size and place, its own end, the first press in
// the dialog under it, and a missing picture.
#include <gtest/gtest.h>

#include <atomic>

#include "framework/Dialog.h"
#include "tests/common/TempDir.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/ui/FailWindowCreation.h"
#include "tests/ui/UiTestRes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/SplashWnd.h"

namespace {
// Upper bound for windows to appear or go. The waits return early once their condition holds.
const DWORD kWaitMs = 15000;

Rgba Pattern(int x, int y)
{
    // Channels are truncated to 8 bits, so the pattern repeats every 256 pixels.
    return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 160, 255};
}

// EnumWindows callback: lParam points to a (class name, counter) pair. Only windows of this
// process whose class matches exactly are counted, and TRUE keeps the enumeration going over all
// windows.
BOOL CALLBACK CountSplashProc(HWND hWnd, LPARAM lParam)
{
    auto* pData = reinterpret_cast<std::pair<const wchar_t*, int*>*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    wchar_t szClass[128] = {0};
    GetClassNameW(hWnd, szClass, 128);
    if (dwPid == GetCurrentProcessId() && lstrcmpW(szClass, pData->first) == 0)
        ++*pData->second;
    return TRUE;
}

// Top-level windows of this process with the splash's window class.
int CountSplashWindows()
{
    // AfxRegisterWndClass builds its class name from its arguments, so these arguments yield the
    // name the count compares against.
    const wchar_t* pszClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    int nCount = 0;
    std::pair<const wchar_t*, int*> data(pszClass, &nCount);
    EnumWindows(CountSplashProc, reinterpret_cast<LPARAM>(&data));
    return nCount;
}

// Each test gets a fresh 400 x 300 bitmap in a temporary folder. TearDown hides any splash left
// over and checks that none remains, so one test's splash cannot leak into the next.
class SplashWndTest : public testing::Test {
protected:
    void SetUp() override
    {
        _strBitmap = _dir / L"Splash.bmp";
        ASSERT_TRUE(WriteBmpFile(_strBitmap, 400, 300, Pattern));
    }
    void TearDown() override
    {
        CSplashWnd::HideSplash();
        // Handles the messages queued by the hide before the check that the splash is gone.
        guidriver::PumpMessages();
        EXPECT_EQ(nullptr, CSplashWnd::GetSplash());
    }

    CTempDir _dir;
    std::wstring _strBitmap;
};

// The language dialog's shape: every message passes the splash filter first; the
// presses that reach the dialog are counted.
class CSplashHostDlg : public CDialog {
public:
    explicit CSplashHostDlg(const std::wstring& strBitmap) : CDialog(IDD_TEST_DIALOG), _strBitmap(strBitmap) {}

    // Atomic because the driver thread reads these while the modal loop's thread writes them.
    std::atomic<int> _nPresses{0};
    std::atomic<bool> _bShown{false};

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        // The splash filter sees every message first. A message it consumes is neither counted nor
        // passed to the dialog.
        if (CSplashWnd::FilterSplashInput(pMsg))
            return TRUE;
        // Only presses addressed to the dialog window itself are counted, not those sent to its
        // controls.
        if (pMsg->hwnd == m_hWnd && (pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_KEYDOWN))
            ++_nPresses;
        return CDialog::PreTranslateMessage(pMsg);
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The splash is shown while the dialog initialises, with the dialog as owner. 1 means it
        // was shown.
        _bShown = CSplashWnd::ShowSplash(60000, _strBitmap.c_str(), this) == 1;
        return TRUE;
    }

private:
    std::wstring _strBitmap;
};
}  // namespace

TEST_F(SplashWndTest, SwitchedOffShowsNothing)
{
    CSplashWnd::EnableSplash(0);
    // Switched off, ShowSplash returns 0 and creates no window at all.
    EXPECT_EQ(0, CSplashWnd::ShowSplash(3000, _strBitmap.c_str(), nullptr));
    EXPECT_EQ(nullptr, CSplashWnd::GetSplash());
    EXPECT_EQ(0, CountSplashWindows());
}

TEST_F(SplashWndTest, WindowHasThePictureSizeAndIsCentred)
{
    CSplashWnd::EnableSplash(1);
    ASSERT_EQ(1, CSplashWnd::ShowSplash(60000, _strBitmap.c_str(), nullptr));
    CSplashWnd* pSplash = CSplashWnd::GetSplash();
    ASSERT_NE(nullptr, pSplash);
    EXPECT_EQ(1, CountSplashWindows());
    // One at a time.
    EXPECT_EQ(0, CSplashWnd::ShowSplash(60000, _strBitmap.c_str(), nullptr));
    EXPECT_EQ(pSplash, CSplashWnd::GetSplash());

    RECT rc;
    pSplash->GetWindowRect(&rc);
    EXPECT_EQ(400, rc.right - rc.left);
    EXPECT_EQ(300, rc.bottom - rc.top);
    EXPECT_TRUE(pSplash->IsWindowVisible());
    RECT rcWork;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    // A tolerance of 1 covers integer halving. For example, an odd work-area width puts the two
    // centres up to one pixel apart.
    EXPECT_NEAR((rcWork.left + rcWork.right) / 2, (rc.left + rc.right) / 2, 1);
    EXPECT_NEAR((rcWork.top + rcWork.bottom) / 2, (rc.top + rc.bottom) / 2, 1);

    CSplashWnd::HideSplash();
    EXPECT_EQ(nullptr, CSplashWnd::GetSplash());
    EXPECT_EQ(0, CountSplashWindows());
}

TEST_F(SplashWndTest, CentredOverItsOwner)
{
    CSplashWnd::EnableSplash(1);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"Owner", WS_POPUP | WS_VISIBLE, 100, 80, 700, 600, nullptr));
    ASSERT_EQ(1, CSplashWnd::ShowSplash(60000, _strBitmap.c_str(), &owner));
    RECT rc;
    CSplashWnd::GetSplash()->GetWindowRect(&rc);
    // The owner's centre is (100 + 350, 80 + 300) = (450, 380). A 400 x 300 splash centred there
    // has its top-left corner at (250, 230).
    EXPECT_EQ(100 + 350 - 200, rc.left);
    EXPECT_EQ(80 + 300 - 150, rc.top);
    // The splash is owned by the window passed to ShowSplash.
    EXPECT_EQ(owner.m_hWnd, GetWindow(CSplashWnd::GetSplash()->m_hWnd, GW_OWNER));
    CSplashWnd::HideSplash();
    owner.DestroyWindow();
}

TEST_F(SplashWndTest, GoesAfterItsDisplayTime)
{
    CSplashWnd::EnableSplash(1);
    ASSERT_EQ(1, CSplashWnd::ShowSplash(200, _strBitmap.c_str(), nullptr));
    // The handle is kept so the test can show the window was destroyed, not merely forgotten by
    // GetSplash.
    HWND hSplash = CSplashWnd::GetSplash()->m_hWnd;
    EXPECT_TRUE(guidriver::WaitUntil([] { return CSplashWnd::GetSplash() == nullptr; }, kWaitMs, true));
    EXPECT_FALSE(IsWindow(hSplash));
}

TEST_F(SplashWndTest, MissingPictureLeavesNothingBehind)
{
    CSplashWnd::EnableSplash(1);
    // Three failing pictures: a path that does not exist, a file that is not a bitmap, and no path
    // at all (the empty string is passed as nullptr).
    for (std::wstring strPath : {_dir / L"missing.bmp", _dir / L"text.bmp", std::wstring()}) {
        if (strPath == _dir / L"text.bmp") {
            // Written in its own iteration, just before ShowSplash reads it.
            ASSERT_TRUE(WriteBytes(strPath, "not a bitmap", 12));
        }
        EXPECT_EQ(0, CSplashWnd::ShowSplash(3000, strPath.empty() ? nullptr : strPath.c_str(), nullptr));
        EXPECT_EQ(nullptr, CSplashWnd::GetSplash());
        EXPECT_EQ(0, CountSplashWindows());
    }
    // Nothing blocks the next splash.
    EXPECT_EQ(1, CSplashWnd::ShowSplash(3000, _strBitmap.c_str(), nullptr));
}

// The window failed after the framework had routed it to the splash: the object
// was deleted on WM_NCDESTROY and then again by ShowSplash.
TEST_F(SplashWndTest, WindowThatFailsLeavesNothingBehind)
{
    CSplashWnd::EnableSplash(1);
    // Both ways make creation fail after the object reached the window procedure. GetDeletes of 1
    // shows the object was deleted exactly once.
    for (CFailWindowCreation::Way way : {CFailWindowCreation::kRefuseNcCreate, CFailWindowCreation::kCancelByHook}) {
        CFailWindowCreation fail(way);
        EXPECT_EQ(0, CSplashWnd::ShowSplash(3000, _strBitmap.c_str(), nullptr)) << way;
        EXPECT_NE(nullptr, fail.GetRoutedObject()) << way;
        EXPECT_EQ(1, fail.GetDeletes()) << way;
        EXPECT_EQ(nullptr, CSplashWnd::GetSplash()) << way;
        EXPECT_EQ(0, CountSplashWindows()) << way;
    }
    // Nothing blocks the next splash.
    EXPECT_EQ(1, CSplashWnd::ShowSplash(3000, _strBitmap.c_str(), nullptr));
}

// A press while the splash shows removes it and never reaches the dialog; the next
// press does. Without a picture every press arrives.
TEST_F(SplashWndTest, FirstPressInTheDialogRemovesTheSplashAndIsConsumed)
{
    CSplashWnd::EnableSplash(1);
    struct Case {
        bool bPicture;
        bool bKey;
    };
    // Every combination of picture or missing picture with click or key press.
    for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        CSplashHostDlg dlg(c.bPicture ? _strBitmap : _dir / L"missing.bmp");
        bool bSplashSeen = false, bSplashGone = false;
        int nAfterFirst = -1, nAfterSecond = -1;
        RunWithDriver([&] { dlg.DoModal(); },
                      [&] {
                          HWND hDlg = guidriver::WaitForTopWindow(L"#32770", L"Framework test", kWaitMs,
                                                                  GetCurrentProcessId());
                          if (!hDlg || !guidriver::WaitUntil([&] { return IsWindowVisible(hDlg) != FALSE; }, kWaitMs))
                              return;
                          // The splash is created in OnInitDialog, so it should already exist once
                          // the dialog is visible.
                          bSplashSeen = CountSplashWindows() == 1;
                          auto press = [&] {
                              if (c.bKey)
                                  guidriver::PostKey(hDlg, VK_SPACE);
                              else
                                  guidriver::PostClick(hDlg, 5, 5);
                          };
                          press();
                          if (c.bPicture) {
                              // With a picture, the first press should take the splash away. The
                              // test waits until no splash window is left.
                              bSplashGone = guidriver::WaitUntil([] { return CountSplashWindows() == 0; }, kWaitMs);
                          } else {
                              bSplashGone = CountSplashWindows() == 0;
                              // Without a picture the press should reach the dialog, so the test
                              // waits up to 2 s for it to be counted.
                              guidriver::WaitUntil([&] { return dlg._nPresses > 0; }, 2000);
                          }
                          nAfterFirst = dlg._nPresses;
                          press();
                          // The second press should always be counted, whether a splash was shown
                          // or not.
                          guidriver::WaitUntil([&] { return dlg._nPresses > nAfterFirst; }, 2000);
                          nAfterSecond = dlg._nPresses;
                          // Ends DoModal so RunWithDriver can return.
                          guidriver::PressButton(hDlg, IDCANCEL);
                      });
        SCOPED_TRACE(testing::Message() << "picture " << c.bPicture << ", key " << c.bKey);
        EXPECT_EQ(c.bPicture, dlg._bShown.load());
        EXPECT_EQ(c.bPicture, bSplashSeen);
        EXPECT_TRUE(bSplashGone);
        // With a picture the counts are 0 then 1, and without one they are 1 then 2.
        EXPECT_EQ(c.bPicture ? 0 : 1, nAfterFirst);
        EXPECT_EQ(nAfterFirst + 1, nAfterSecond);
        EXPECT_EQ(nullptr, CSplashWnd::GetSplash());
    }
}
