// A window of the framework. A CWnd either owns its window's messages (created
// through CreateEx, or a dialog: every message goes through the virtual
// WindowProc, whose default hands each one to an OnXxx member or on to the
// window's original procedure) or merely wraps a handle (Attach: a control that
// the owner only drives, such as a dialog's progress bar).
#pragma once

#include <windows.h>

#include <functional>

#include "framework/AfxString.h"
#include "framework/Object.h"

class CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd() = default;
    // A window still alive whose messages this object receives is destroyed.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object that receives hWnd's messages, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Wraps a handle without taking its messages; Detach forgets it.
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach();

    // Creates a window whose every message, WM_NCCREATE on, goes through WindowProc.
    // On failure the framework has run PostNcDestroy exactly once, as at a window's
    // end, whether the window never came to be or the system ended it during its
    // creation: an object that deletes itself there is gone, and the caller must
    // neither touch nor delete it; any other object is left with no window.
    BOOL CreateEx(DWORD dwExStyle, const wchar_t* pszClassName, const wchar_t* pszWindowName, DWORD dwStyle,
                  int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu = nullptr,
                  LPVOID lpParam = nullptr);
    BOOL DestroyWindow();

    // Called with every message of the thread's modal loop before it is dispatched;
    // TRUE consumes the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Thin forms of the user-interface calls.
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void SetWindowText(const wchar_t* pszText) { ::SetWindowTextW(m_hWnd, pszText); }
    CStringW GetWindowText() const;
    void GetClientRect(RECT* pRect) const { ::GetClientRect(m_hWnd, pRect); }
    void GetWindowRect(RECT* pRect) const { ::GetWindowRect(m_hWnd, pRect); }
    void ScreenToClient(RECT* pRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HMENU GetSystemMenu(BOOL bRevert) const { return ::GetSystemMenu(m_hWnd, bRevert); }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse) { return ::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr); }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, uMsg, wParam, lParam); }
    BOOL PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, uMsg, wParam, lParam); }

    // Children of a dialog.
    HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
    void SetDlgItemText(int nID, const wchar_t* pszText) { ::SetDlgItemTextW(m_hWnd, nID, pszText); }
    CStringW GetDlgItemText(int nID) const;
    void ShowDlgItem(int nID, int nCmdShow) { ::ShowWindow(GetDlgItem(nID), nCmdShow); }
    void EnableDlgItem(int nID, BOOL bEnable) { ::EnableWindow(GetDlgItem(nID), bEnable); }

protected:
    // Routes one message: the default calls the OnXxx member for the messages
    // below and DefWindowProc for every other.
    virtual LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The window's original procedure (DefWindowProcW, or the dialog manager's).
    virtual LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // DefWindowProc for the message being handled now.
    LRESULT Default();
    // After the last message (WM_NCDESTROY): the handle is gone. An object that
    // deletes itself with its window does it here.
    virtual void PostNcDestroy() {}

    virtual int OnCreate(LPCREATESTRUCTW pCreate);
    virtual void OnPaint();
    virtual void OnTimer(UINT_PTR nIDEvent);
    // TRUE when the command was handled; FALSE passes it to DefWindowProc.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual HCURSOR OnQueryDragIcon();
    virtual void OnDestroy();

    // Routes hWnd's messages to this object; the framework does it for the windows
    // it creates.
    BOOL SubclassWindow(HWND hWnd);

    // Runs fnCreate, the system call that makes this object's window, with the
    // window's messages routed here from its first one. The window, or null after
    // a failure, with PostNcDestroy run once as CreateEx says.
    HWND CreateRouted(const std::function<HWND()>& fnCreate);

private:
    // The next window created on this thread gets its messages routed to pWnd;
    // Unhook stops waiting.
    static void HookWindowCreate(CWnd* pWnd);
    static void UnhookWindowCreate();

    static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CreationHookProc(int nCode, WPARAM wParam, LPARAM lParam);

    WNDPROC _pfnSuper = nullptr;  // set while this object routes the window's messages
};

// Registers (once per distinct set of arguments) a window class whose procedure is
// DefWindowProcW and returns its name; the name stays valid for the process's life.
const wchar_t* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                                   HICON hIcon = nullptr);
