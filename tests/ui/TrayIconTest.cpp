// The notification-area icon: what reaches the shell, watched through the
// redirected shell call.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Wnd.h"
#include "ui/TrayIcon.h"

namespace {
// One call to the redirected shell function. The data is copied by value, so later changes to the
// tray's own structure do not alter the record.
struct ShellCall {
    DWORD dwMessage;
    NOTIFYICONDATAW data;
};
// Global because the redirected function is a plain pointer with no context. Cleared in SetUp.
std::vector<ShellCall> g_calls;

// Stands in for the shell: it records the call and reports success, so nothing reaches the
// notification area.
BOOL WINAPI RecordShellCall(DWORD dwMessage, PNOTIFYICONDATAW pData)
{
    g_calls.push_back({dwMessage, *pData});
    return TRUE;
}

class TrayIconTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        // Kept and put back in TearDown, so later tests such as TrayIconShell call the real
        // function again.
        _pfnSaved = CTrayIcon::s_pfnShellNotifyIcon;
        CTrayIcon::s_pfnShellNotifyIcon = RecordShellCall;
        // A hidden window supplies a valid owner handle.
        ASSERT_TRUE(_owner.CreateEx(0, AfxRegisterWndClass(0), L"Tray owner", WS_POPUP, 0, 0, 10, 10, nullptr));
        _hIcon = LoadIconW(nullptr, IDI_INFORMATION);
    }
    void TearDown() override
    {
        CTrayIcon::s_pfnShellNotifyIcon = _pfnSaved;
        _owner.DestroyWindow();
    }

    CTrayIcon::PFN_SHELL_NOTIFY_ICON _pfnSaved = nullptr;
    CWnd _owner;
    HICON _hIcon = nullptr;
};
}  // namespace

TEST_F(TrayIconTest, CreateFillsTheDataAndCutsTheTip)
{
    CTrayIcon tray;
    std::wstring strTip;
    // A 200-character tip cycling through a to z, longer than the tip field.
    for (int i = 0; i < 200; ++i)
        strTip += static_cast<wchar_t>(L'a' + i % 26);
    ASSERT_TRUE(tray.Create(_owner.m_hWnd, 1024, strTip.c_str(), _hIcon, 135));
    EXPECT_TRUE(tray.IsEnabled());
    ASSERT_EQ(1u, g_calls.size());
    const NOTIFYICONDATAW& nid = g_calls[0].data;
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_calls[0].dwMessage);
    EXPECT_EQ(956u, nid.cbSize);
    EXPECT_EQ(_owner.m_hWnd, nid.hWnd);
    EXPECT_EQ(135u, nid.uID);
    EXPECT_EQ(1024u, nid.uCallbackMessage);
    EXPECT_EQ(_hIcon, nid.hIcon);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), nid.uFlags);
    // The tip field holds 128 wide characters, so 127 characters fit plus the terminator.
    EXPECT_EQ(strTip.substr(0, 127), nid.szTip);
}

TEST_F(TrayIconTest, BalloonCutsTextAndTitle)
{
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(_owner.m_hWnd, 1024, L"tip", _hIcon, 135));
    std::wstring strText(300, L'T'), strTitle(100, L'H');
    EXPECT_TRUE(tray.ShowBalloon(strText.c_str(), strTitle.c_str(), 0, NIIF_INFO));
    ASSERT_EQ(2u, g_calls.size());
    const NOTIFYICONDATAW& nid = g_calls[1].data;
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), g_calls[1].dwMessage);
    EXPECT_EQ(static_cast<UINT>(NIF_INFO), nid.uFlags);
    EXPECT_EQ(956u, nid.cbSize);
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), nid.dwInfoFlags);
    EXPECT_EQ(0u, nid.uTimeout);
    // Cut to fit the fields: 255 of 300 characters for the text and 63 of 100 for the title, each
    // leaving room for the terminator.
    EXPECT_EQ(strText.substr(0, 255), nid.szInfo);
    EXPECT_EQ(strTitle.substr(0, 63), nid.szInfoTitle);

    // Null text and title still send an update, with both fields empty.
    EXPECT_TRUE(tray.ShowBalloon(nullptr, nullptr, 0, NIIF_INFO));
    EXPECT_STREQ(L"", g_calls[2].data.szInfo);
    EXPECT_STREQ(L"", g_calls[2].data.szInfoTitle);
}

TEST_F(TrayIconTest, RemoveTwiceRemovesOnce)
{
    {
        CTrayIcon tray;
        ASSERT_TRUE(tray.Create(_owner.m_hWnd, 1024, L"tip", _hIcon, 135));
        // Only the first Remove reaches the shell, giving two calls in total: add and delete.
        tray.Remove();
        tray.Remove();
        EXPECT_FALSE(tray.IsEnabled());
    }  // and the destructor removes nothing more
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_calls[1].dwMessage);
    // The delete carries no flags, only the identity (owner and uID) of the icon to remove.
    EXPECT_EQ(0u, g_calls[1].data.uFlags);
    EXPECT_EQ(135u, g_calls[1].data.uID);

    g_calls.clear();
    {
        CTrayIcon tray;
        ASSERT_TRUE(tray.Create(_owner.m_hWnd, 1024, L"tip", _hIcon, 135));
    }  // the destructor removes it
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_calls[1].dwMessage);
}

TEST_F(TrayIconTest, NoOwnerNoIcon)
{
    // A handle that was valid and is now destroyed, so it no longer names a window.
    CWnd gone;
    ASSERT_TRUE(gone.CreateEx(0, AfxRegisterWndClass(0), L"gone", WS_POPUP, 0, 0, 10, 10, nullptr));
    HWND hGone = gone.m_hWnd;
    gone.DestroyWindow();
    for (HWND hOwner : {static_cast<HWND>(nullptr), hGone}) {
        CTrayIcon tray;
        EXPECT_FALSE(tray.Create(hOwner, 1024, L"tip", _hIcon, 135));
        EXPECT_FALSE(tray.IsEnabled());
        tray.Remove();
    }
    // Neither a null nor a destroyed owner reaches the shell, and Remove on an icon that was never
    // added sends nothing.
    EXPECT_TRUE(g_calls.empty());
}

// The real shell of this system: whatever it answers, the icon's state follows it.
TEST(TrayIconShell, StateFollowsTheShell)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"Tray owner", WS_POPUP, 0, 0, 10, 10, nullptr));
    CTrayIcon tray;
    // The real shell may refuse the icon, so only the agreement between Create's result and
    // IsEnabled is checked.
    BOOL bAdded = tray.Create(owner.m_hWnd, 1024, L"Vantor", LoadIconW(nullptr, IDI_INFORMATION), 135);
    EXPECT_EQ(bAdded, tray.IsEnabled());
    tray.Remove();
    EXPECT_FALSE(tray.IsEnabled());
    owner.DestroyWindow();
}
