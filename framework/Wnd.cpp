/*
 * Routes window messages to CWnd objects. A window property under kWndProp maps each handle to its
 * object, and the window procedure is replaced by AfxWndProc. AfxWndProc looks the object up,
 * records the message for Default, calls the virtual WindowProc, and after WM_NCDESTROY detaches
 * the object and calls PostNcDestroy. CreateRouted puts a thread-local CBT hook around the
 * creating call so that the new window is subclassed at HCBT_CREATEWND, before its first message.
 * All creation and current-message state is thread_local, so threads do not disturb one another.
 */
#include "framework/Wnd.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "log/OvLog.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {
// The property under which SubclassWindow stores the object pointer; WM_NCDESTROY and failed
// creations remove it.
const wchar_t kWndProp[] = L"Vantor.CWnd";

// The message being handled on this thread, for Default().
thread_local MSG t_msgCurrent = {};
// Window creation in progress on this thread (HookWindowCreate).
thread_local CWnd* t_pWndInit = nullptr;
// Present only while a CreateRouted call is running on this thread; UnhookWindowCreate removes it
// after each creation.
thread_local HHOOK t_hHookCreate = nullptr;
// The object whose window CreateRouted is making; its WM_NCDESTROY clears this.
thread_local CWnd* t_pWndCreating = nullptr;
}  // namespace

CWnd::~CWnd()
{
    // Only an object that routes the window's messages destroys it; a handle merely wrapped with
    // Attach is left alone.
    if (_pfnSuper && m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);  // its last messages still reach this object
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    // A null handle, or a window never subclassed, yields null.
    return hWnd ? static_cast<CWnd*>(::GetPropW(hWnd, kWndProp)) : nullptr;
}

// Only forgets the handle; the window, its property and its procedure are untouched.
HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    // The property is set before the procedure swap so that AfxWndProc can find the object from
    // the first message it receives; on failure nothing has changed.
    if (!::SetPropW(hWnd, kWndProp, this)) {
        OVLOG(OV_LOG_ERROR, "CWnd::SubclassWindow()->SetPropW failed, last error: %d.", (int)GetLastError());
        return FALSE;
    }
    m_hWnd = hWnd;
    // The previous procedure returned here is what DefWindowProc later calls for unhandled
    // messages.
    _pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    return TRUE;
}

void CWnd::HookWindowCreate(CWnd* pWnd)
{
    // A hook already present on this thread is reused, as when a window is created inside
    // another's creation; if installing fails, m_hWnd stays null and CreateRouted ends the object.
    if (!t_hHookCreate) {
        t_hHookCreate = ::SetWindowsHookExW(WH_CBT, CreationHookProc, nullptr, GetCurrentThreadId());
        if (!t_hHookCreate)
            OVLOG(OV_LOG_ERROR, "CWnd::HookWindowCreate()->SetWindowsHookExW failed, last error: %d.",
                  (int)GetLastError());
    }
    // The hook clears this after its first use, so only one window is subclassed per call.
    t_pWndInit = pWnd;
}

void CWnd::UnhookWindowCreate()
{
    if (t_hHookCreate) {
        ::UnhookWindowsHookEx(t_hHookCreate);
        t_hHookCreate = nullptr;
    }
    t_pWndInit = nullptr;
}

HWND CWnd::CreateRouted(const std::function<HWND()>& fnCreate)
{
    // For example, a child created in the outer window's OnCreate saves the outer object here;
    // restoring it below lets the outer's own WM_NCDESTROY still be detected.
    CWnd* pWndOuter = t_pWndCreating;  // set when this window is made during another one's creation
    t_pWndCreating = this;
    HookWindowCreate(this);
    HWND hWnd = fnCreate();
    UnhookWindowCreate();
    // AfxWndProc clears t_pWndCreating when this object's WM_NCDESTROY arrives, so any other value
    // now means the window ended during its creation.
    bool bEnded = t_pWndCreating != this;
    t_pWndCreating = pWndOuter;

    if (bEnded)
        return nullptr;  // the system ended the window: PostNcDestroy has run, the object may be gone
    // Success only when the hook subclassed the very window the call returned.
    if (hWnd && hWnd == m_hWnd)
        return hWnd;

    // No window, one cancelled without its last message, or one whose messages never
    // reached this object: end the object here as WM_NCDESTROY would have.
    if (hWnd)
        ::DestroyWindow(hWnd);
    // Removes the property from whatever window the hook subclassed, then PostNcDestroy runs once,
    // as on a normal end.
    if (m_hWnd)
        ::RemovePropW(m_hWnd, kWndProp);
    m_hWnd = nullptr;
    _pfnSuper = nullptr;
    PostNcDestroy();
    return nullptr;
}

LRESULT CALLBACK CWnd::CreationHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    // Only window creation with a pending target is acted on. The hook runs before WM_NCCREATE, so
    // subclassing here routes every message of the window.
    if (nCode == HCBT_CREATEWND && t_pWndInit) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        // Eight characters are enough to compare with "IME"; longer class names are cut off and
        // still differ.
        wchar_t szClass[8] = {0};
        ::GetClassNameW(hWnd, szClass, 8);
        // The system may make the thread's input-method window first; it is not ours.
        if (lstrcmpiW(szClass, L"IME") != 0) {
            CWnd* pWnd = t_pWndInit;
            t_pWndInit = nullptr;
            pWnd->SubclassWindow(hWnd);
        }
    }
    // The hook always passes the event on and never cancels a creation.
    return ::CallNextHookEx(t_hHookCreate, nCode, wParam, lParam);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = FromHandlePermanent(hWnd);
    // A window without an object, such as one whose property was already removed, gets plain
    // default handling.
    if (!pWnd)
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

    // A handler may send another message, which overwrites t_msgCurrent; restoring it afterwards
    // keeps Default() in the outer handler acting on its own message.
    MSG msgSaved = t_msgCurrent;
    t_msgCurrent.hwnd = hWnd;
    t_msgCurrent.message = uMsg;
    t_msgCurrent.wParam = wParam;
    t_msgCurrent.lParam = lParam;
    LRESULT lResult = pWnd->WindowProc(uMsg, wParam, lParam);
    t_msgCurrent = msgSaved;

    // Handled after WindowProc, so the original procedure has already seen WM_NCDESTROY when the
    // object is detached.
    if (uMsg == WM_NCDESTROY) {
        if (t_pWndCreating == pWnd)
            t_pWndCreating = nullptr;  // tells CreateRouted that the object is ended
        ::RemovePropW(hWnd, kWndProp);
        pWnd->_pfnSuper = nullptr;
        pWnd->m_hWnd = nullptr;
        pWnd->PostNcDestroy();  // may delete the object
    }
    return lResult;
}

LRESULT CWnd::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    // Each listed message goes to its OnXxx member, whose default calls Default() and so forwards
    // the current message unchanged.
    case WM_CREATE:
        return OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam));
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_COMMAND:
        // Returns 0 only when OnCommand handles the command; otherwise the command falls through
        // to DefWindowProc, so the dialog manager still sees it.
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        break;
    }
    return DefWindowProc(uMsg, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // With no saved procedure (a wrapped handle, or after WM_NCDESTROY) the system default is
    // used.
    if (_pfnSuper)
        return ::CallWindowProcW(_pfnSuper, m_hWnd, uMsg, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Meaningful only inside a message dispatched through AfxWndProc on this thread; the message
    // goes to m_hWnd, not to the recorded hwnd.
    return DefWindowProc(t_msgCurrent.message, t_msgCurrent.wParam, t_msgCurrent.lParam);
}

int CWnd::OnCreate(LPCREATESTRUCTW)
{
    return static_cast<int>(Default());
}

void CWnd::OnPaint()
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
    // The default handles nothing, so WindowProc passes every command on.
    return FALSE;
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnDestroy()
{
    Default();
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const wchar_t* pszClassName, const wchar_t* pszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam)
{
    // The error is read inside the lambda, right after the call, because the cleanup in
    // CreateRouted (DestroyWindow, PostNcDestroy) may change the last error.
    DWORD dwError = 0;
    HWND hWnd = CreateRouted([&] {
        HWND hCreated = ::CreateWindowExW(dwExStyle, pszClassName, pszWindowName, dwStyle, x, y, nWidth, nHeight,
                                          hWndParent, hMenu, GetModuleHandleW(nullptr), lpParam);
        dwError = GetLastError();
        return hCreated;
    });
    // Covers both failure kinds of CreateRouted; the object may already be deleted, so only the
    // saved error is used here.
    if (!hWnd) {
        OVLOG(OV_LOG_ERROR, "CWnd::CreateEx()->CreateWindowExW failed, last error: %d.", (int)dwError);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // For a routed window, AfxWndProc clears m_hWnd at WM_NCDESTROY during the call below.
    HWND hWnd = m_hWnd;
    if (!_pfnSuper)
        m_hWnd = nullptr;  // a wrapped handle: nothing else will clear it
    return ::DestroyWindow(hWnd);
}

CStringW CWnd::GetWindowText() const
{
    int nLength = ::GetWindowTextLengthW(m_hWnd);
    // An empty text or a failed query gives an empty string without a buffer.
    if (nLength <= 0)
        return CStringW();
    std::vector<wchar_t> buf(nLength + 1);
    int nCopied = ::GetWindowTextW(m_hWnd, buf.data(), nLength + 1);
    // Uses the count actually copied, which can be smaller than the reported length.
    return CStringW(buf.data(), nCopied);
}

CStringW CWnd::GetDlgItemText(int nID) const
{
    HWND hItem = GetDlgItem(nID);
    if (!hItem)
        return CStringW();
    int nLength = ::GetWindowTextLengthW(hItem);
    // A length of 0 gives a one-element buffer, nCopied 0 and an empty string.
    std::vector<wchar_t> buf(nLength + 1);
    int nCopied = ::GetWindowTextW(hItem, buf.data(), nLength + 1);
    return CStringW(buf.data(), nCopied);
}

// A RECT is laid out as two POINTs (left-top, right-bottom), so both corners are mapped from
// screen coordinates.
void CWnd::ScreenToClient(RECT* pRect) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(pRect), 2);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

BOOL CWnd::SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
    DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    // An unchanged style returns FALSE without writing anything.
    if (dwStyle == dwNewStyle)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, dwNewStyle);
    // Nonzero flags repaint or recompute without moving, resizing, reordering or activating, such
    // as SWP_FRAMECHANGED to apply frame changes.
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    // WM_SETICON returns the previous icon of that size.
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

// Centres over the owner (a child: over its parent's client area); over the work
// area of the monitor when there is no visible, restored owner. The window is kept
// inside the work area.
void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE));
    HWND hWndCenter = pAlternateOwner ? pAlternateOwner->m_hWnd : nullptr;
    // An explicit owner wins; otherwise a child centres over its parent and a top-level window
    // over its owner.
    if (!hWndCenter)
        hWndCenter = (dwStyle & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);

    RECT rcWnd;
    ::GetWindowRect(m_hWnd, &rcWnd);
    RECT rcArea;
    RECT rcCenter;
    if (dwStyle & WS_CHILD) {
        // For a child, the area is the parent's client rectangle, and the centre rectangle is
        // mapped into the parent's client coordinates, the ones SetWindowPos uses for a child.
        HWND hWndParent = ::GetParent(m_hWnd);
        ::GetClientRect(hWndParent, &rcArea);
        if (hWndCenter) {
            ::GetClientRect(hWndCenter, &rcCenter);
            ::MapWindowPoints(hWndCenter, hWndParent, reinterpret_cast<POINT*>(&rcCenter), 2);
        } else {
            rcCenter = rcArea;
        }
    } else {
        if (hWndCenter) {
            DWORD dwCenterStyle = static_cast<DWORD>(::GetWindowLongPtrW(hWndCenter, GWL_STYLE));
            // An invisible or minimized owner is ignored, which falls back to the work area.
            if (!(dwCenterStyle & WS_VISIBLE) || (dwCenterStyle & WS_MINIMIZE))
                hWndCenter = nullptr;
        }
        MONITORINFO mi = {sizeof(mi)};
        ::GetMonitorInfoW(::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
        rcArea = mi.rcWork;
        if (hWndCenter)
            ::GetWindowRect(hWndCenter, &rcCenter);
        else
            rcCenter = rcArea;
    }

    int nWidth = rcWnd.right - rcWnd.left;
    int nHeight = rcWnd.bottom - rcWnd.top;
    // For example, centring a 300-pixel-wide window over the range 0 to 800 gives x = 400 - 150 =
    // 250.
    int x = (rcCenter.left + rcCenter.right) / 2 - nWidth / 2;
    int y = (rcCenter.top + rcCenter.bottom) / 2 - nHeight / 2;
    // The right or bottom edge is clamped first and the left or top edge last. For example, a
    // 1200-pixel window in a work area from 0 to 1024 gets x = -176 and then 0, so it is aligned
    // with the left edge.
    if (x + nWidth > rcArea.right)
        x = rcArea.right - nWidth;
    if (x < rcArea.left)
        x = rcArea.left;
    if (y + nHeight > rcArea.bottom)
        y = rcArea.bottom - nHeight;
    if (y < rcArea.top)
        y = rcArea.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

const wchar_t* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    // Guards the list across threads.
    static std::mutex s_lock;
    static std::list<std::wstring> s_names;  // nodes never move: the pointers handed out stay valid

    wchar_t szName[96];
    // The name encodes every argument, so equal arguments give the same name and different
    // arguments a different one.
    swprintf(szName, 96, L"Vantor:%x:%p:%p:%p", nClassStyle, (void*)hCursor, (void*)hbrBackground, (void*)hIcon);

    std::lock_guard<std::mutex> guard(s_lock);
    for (const std::wstring& strName : s_names)
        if (strName == szName)
            return strName.c_str();

    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    // A class of that name that already exists in this module is reused without registering it
    // again.
    if (!::GetClassInfoW(hInstance, szName, &wc)) {
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = hInstance;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = szName;
        if (!::RegisterClassW(&wc)) {
            OVLOG(OV_LOG_ERROR, "AfxRegisterWndClass()->RegisterClassW failed, last error: %d.", (int)GetLastError());
            // A failed registration is not listed, so a later call with the same arguments tries
            // again.
            return nullptr;
        }
    }
    s_names.emplace_back(szName);
    return s_names.back().c_str();
}
