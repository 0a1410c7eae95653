#include "ui/LocalizedMessageBox.h"

#include "config/UIConfig.h"
#include "log/OvLog.h"

namespace {
// The hook of this thread's box. Kept per thread: a box shown on another thread
// at the same time must not overwrite it and leave a hook behind.
thread_local HHOOK t_hHook = nullptr;

bool GetStringFromLanguageFile(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity)
{
    return GetUIConfig()->GetString(pszKey, pszBuffer, nCapacity);
}

PFN_UI_STRING_SOURCE g_pfnStringSource = GetStringFromLanguageFile;

// Sets the text of one button of the box; a box without that button is left alone.
void SetButtonText(HWND hBox, int nID, const wchar_t* pszKey)
{
    wchar_t szText[128] = {0};
    int32_t nCapacity = 128;
    if (!g_pfnStringSource(pszKey, szText, nCapacity))
        szText[0] = L'\0';  // a failed lookup may have left part of a text behind
    HWND hButton = GetDlgItem(hBox, nID);
    if (hButton)
        SetWindowTextW(hButton, szText);
}
}  // namespace

PFN_UI_STRING_SOURCE SetLocalizedMessageBoxStringSource(PFN_UI_STRING_SOURCE pfnSource)
{
    PFN_UI_STRING_SOURCE pfnPrevious = g_pfnStringSource;
    g_pfnStringSource = pfnSource ? pfnSource : GetStringFromLanguageFile;
    return pfnPrevious;
}

LRESULT CALLBACK LocalizedMessageBoxHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode != HCBT_ACTIVATE)
        return CallNextHookEx(t_hHook, nCode, wParam, lParam);

    HWND hBox = reinterpret_cast<HWND>(wParam);
    SetButtonText(hBox, IDYES, L"IDS_OK");
    SetButtonText(hBox, IDNO, L"IDS_CANCEL");
    SetButtonText(hBox, IDOK, L"IDS_OK");
    SetButtonText(hBox, IDCANCEL, L"IDS_CANCEL");

    if (t_hHook) {
        UnhookWindowsHookEx(t_hHook);
        t_hHook = nullptr;
    }
    return 0;
}

int LocalizedMessageBox(HWND hWndOwner, const wchar_t* pszText, const wchar_t* pszCaption, UINT uType)
{
    if (t_hHook) {
        UnhookWindowsHookEx(t_hHook);
        t_hHook = nullptr;
    }
    t_hHook = SetWindowsHookExW(WH_CBT, LocalizedMessageBoxHook, nullptr, GetCurrentThreadId());
    if (!t_hHook)
        OVLOG(OV_LOG_ERROR, "LocalizedMessageBox()->SetWindowsHookExW failed, last error: %d.", (int)GetLastError());

    int nResult = MessageBoxW(hWndOwner, pszText, pszCaption, uType);

    // A box that never became active (it failed, or closed at once) must not leave
    // the hook to relabel the thread's next window.
    if (t_hHook) {
        UnhookWindowsHookEx(t_hHook);
        t_hHook = nullptr;
    }
    return nResult;
}
