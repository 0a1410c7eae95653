// One icon in the notification area, with a balloon message.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <stdint.h>

#include "framework/Object.h"

class CTrayIcon : public CObject {
    DECLARE_DYNAMIC(CTrayIcon)

public:
    CTrayIcon();
    ~CTrayIcon() override;  // removes the icon

    // Adds the icon: its messages go to hWndOwner as uCallbackMessage, pszTip is
    // cut to 127 characters. Non-zero on success; 0 without a live owner window.
    BOOL Create(HWND hWndOwner, UINT uCallbackMessage, const wchar_t* pszTip, HICON hIcon, UINT uID);
    // Shows a balloon at the icon (text cut to 255, title to 63 characters; null
    // is empty), then sleeps for uTimeout ms. Returns the shell's result.
    BOOL ShowBalloon(const wchar_t* pszText, const wchar_t* pszTitle, UINT uTimeout, DWORD dwInfoFlags);
    // Takes the icon away if it is there.
    void Remove();

    BOOL IsEnabled() const { return _bEnabled; }
    const NOTIFYICONDATAW& GetNotifyData() const { return _nid; }

    // The shell call; tests point it elsewhere to watch what reaches the shell.
    typedef BOOL(WINAPI* PFN_SHELL_NOTIFY_ICON)(DWORD dwMessage, PNOTIFYICONDATAW pData);
    static PFN_SHELL_NOTIFY_ICON s_pfnShellNotifyIcon;

private:
    BOOL _bEnabled = FALSE;
    NOTIFYICONDATAW _nid;
};
