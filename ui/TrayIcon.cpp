/*
 * Wraps Shell_NotifyIconW, or whatever s_pfnShellNotifyIcon points to, for a single icon. Its
 * NOTIFYICONDATAW is kept in _nid across Create, ShowBalloon and Remove, and each call rewrites
 * only the fields its message needs.
 */
#include "ui/TrayIcon.h"

#include <wchar.h>

// The full form of the shell's notification data (Windows Vista and later).
static_assert(sizeof(void*) != 4 || sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW must be its 956-byte form");

IMPLEMENT_DYNAMIC(CTrayIcon, CObject)

CTrayIcon::PFN_SHELL_NOTIFY_ICON CTrayIcon::s_pfnShellNotifyIcon = Shell_NotifyIconW;

namespace {
// Copies at most nCapacity - 1 characters and terminates; null gives an empty text.
void CopyCut(wchar_t* pszTarget, size_t nCapacity, const wchar_t* pszSource)
{
    wcsncpy(pszTarget, pszSource ? pszSource : L"", nCapacity - 1);
    // wcsncpy leaves no terminator when the source is too long. With capacity 128 and a
    // 200-character tip, 127 characters are copied and index 127 is set here.
    pszTarget[nCapacity - 1] = L'\0';
}
}  // namespace

CTrayIcon::CTrayIcon()
{
    ZeroMemory(&_nid, sizeof(_nid));
}

CTrayIcon::~CTrayIcon()
{
    Remove();
}

BOOL CTrayIcon::Create(HWND hWndOwner, UINT uCallbackMessage, const wchar_t* pszTip, HICON hIcon, UINT uID)
{
    if (LOBYTE(LOWORD(GetVersion())) < 4 || !hWndOwner || !IsWindow(hWndOwner)) {
        // Marked disabled, so Remove, and with it the destructor, sends nothing to the shell.
        _bEnabled = FALSE;
        return FALSE;
    }
    _nid.cbSize = sizeof(NOTIFYICONDATAW);
    _nid.hWnd = hWndOwner;
    _nid.uID = uID;
    _nid.hIcon = hIcon;
    _nid.uCallbackMessage = uCallbackMessage;
    _nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    CopyCut(_nid.szTip, 128, pszTip);
    // The shell's result decides whether Remove later deletes anything.
    _bEnabled = s_pfnShellNotifyIcon(NIM_ADD, &_nid);
    return _bEnabled;
}

BOOL CTrayIcon::ShowBalloon(const wchar_t* pszText, const wchar_t* pszTitle, UINT uTimeout, DWORD dwInfoFlags)
{
    _nid.dwInfoFlags = dwInfoFlags;
    _nid.cbSize = sizeof(NOTIFYICONDATAW);
    // Only NIF_INFO is set, so the icon and tip given to Create stay as they are.
    _nid.uFlags = NIF_INFO;
    _nid.uTimeout = uTimeout;
    CopyCut(_nid.szInfo, 256, pszText);
    CopyCut(_nid.szInfoTitle, 64, pszTitle);
    BOOL bResult = s_pfnShellNotifyIcon(NIM_MODIFY, &_nid);
    // This blocks the calling thread; a timeout of 0 returns at once.
    Sleep(uTimeout);
    return bResult;
}

void CTrayIcon::Remove()
{
    if (!_bEnabled)
        return;
    _nid.uFlags = 0;
    s_pfnShellNotifyIcon(NIM_DELETE, &_nid);
    _bEnabled = FALSE;
}
