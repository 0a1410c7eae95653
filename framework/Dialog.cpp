/*
 * Runs a dialog from a template resource as a modal window with its own message loop. DoModal
 * loads the template, disables the parent, creates the dialog through CreateRouted with
 * AfxDlgProc, and then RunModalLoop pumps messages until EndDialog or PostNcDestroy sets
 * _bEndModal. EndDialog only records the result and wakes the loop; hiding the window, reenabling
 * and activating the parent, and destroying the window all happen afterwards in DoModal. OnCommand
 * turns IDOK into OnOK, which saves control data first, and IDCANCEL into OnCancel.
 */
#include "framework/Dialog.h"

#include <commctrl.h>

#include "log/OvLog.h"
#include "util/SystemLibrary.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT uMsg, WPARAM, LPARAM)
{
    // Every message reaches the object through WindowProc first; the dialog
    // manager passes only what WindowProc left to it, and of that we answer
    // WM_INITDIALOG alone.
    if (uMsg != WM_INITDIALOG)
        return FALSE;
    CDialog* pDlg = static_cast<CDialog*>(FromHandlePermanent(hWnd));
    // With no object found for the window the answer is TRUE, which lets the dialog manager set
    // the default focus.
    return pDlg ? pDlg->OnInitDialog() : TRUE;
}

INT_PTR CDialog::DoModal()
{
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    HRSRC hResource = ::FindResourceW(hInstance, MAKEINTRESOURCEW(m_nIDHelp), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL hTemplate = hResource ? ::LoadResource(hInstance, hResource) : nullptr;
    const DLGTEMPLATE* pTemplate = hTemplate ? static_cast<const DLGTEMPLATE*>(::LockResource(hTemplate)) : nullptr;
    if (!pTemplate) {
        OVLOG(OV_LOG_ERROR, "CDialog::DoModal()->Failed to load dialog resource %u, last error: %d.", m_nIDHelp,
              (int)GetLastError());
        // -1 is the failure result, the same value a dialog ended by WM_QUIT returns.
        return -1;
    }

    // The controls of the common-controls library (progress bar) need their classes.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    if (!SystemDll::InitCommonControlsEx(&icc))
        OVLOG(OV_LOG_ERROR, "CDialog::DoModal()->InitCommonControlsEx failed, last error: %d.", (int)GetLastError());

    HWND hWndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    bool bEnableParent = false;
    // The parent is reenabled later only if this call disabled it, so a parent already disabled by
    // an outer dialog stays disabled.
    if (hWndParent && ::IsWindowEnabled(hWndParent)) {
        ::EnableWindow(hWndParent, FALSE);
        bEnableParent = true;
    }

    _bEndModal = false;
    _nModalResult = -1;
    DWORD dwError = 0;
    HWND hWnd = CreateRouted([&] {
        HWND hCreated = ::CreateDialogIndirectParamW(hInstance, pTemplate, hWndParent, AfxDlgProc, 0);
        // The error code is read inside the lambda, right after the call, before any later call
        // can overwrite it.
        dwError = GetLastError();
        return hCreated;
    });

    if (!hWnd) {
        OVLOG(OV_LOG_ERROR, "CDialog::DoModal()->CreateDialogIndirectParamW failed, last error: %d.", (int)dwError);
    } else {
        // A dialog that already ended during OnInitDialog is never shown; one whose template did
        // not make it visible is shown here.
        if (!_bEndModal && !::IsWindowVisible(hWnd))
            ::ShowWindow(hWnd, SW_SHOWNORMAL);
        RunModalLoop();
        // The window is hidden before the parent is reenabled and activated.
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }

    if (bEnableParent)
        ::EnableWindow(hWndParent, TRUE);
    if (hWndParent && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(hWndParent);
    if (m_hWnd)
        DestroyWindow();
    return _nModalResult;
}

void CDialog::RunModalLoop()
{
    MSG msg;
    // m_hWnd becomes null once the window is destroyed, which also ends the loop.
    while (!_bEndModal && m_hWnd) {
        BOOL bResult = ::GetMessageW(&msg, nullptr, 0, 0);
        if (bResult == 0) {
            // WM_QUIT ends this dialog only; it is not passed on to an outer loop.
            _nModalResult = -1;
            break;
        }
        if (bResult == -1) {
            OVLOG(OV_LOG_ERROR, "CDialog::RunModalLoop()->GetMessageW failed, last error: %d.", (int)GetLastError());
            break;
        }
        // PreTranslateMessage sees every message first; IsDialogMessageW then handles dialog keys
        // such as Tab, Enter and Escape.
        if (PreTranslateMessage(&msg))
            continue;
        if (m_hWnd && ::IsDialogMessageW(m_hWnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void CDialog::EndDialog(int nResult)
{
    _nModalResult = nResult;
    _bEndModal = true;
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the loop
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    // Always TRUE: no validation failure is ever reported.
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    // Fills the controls from the data (direction FALSE) when the dialog opens.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::OnOK()
{
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // lParam 0 also lets commands from menus or accelerators through, not only button clicks.
    if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    // FALSE leaves every other command to the caller.
    return FALSE;
}

void CDialog::PostNcDestroy()
{
    // A window that ends on its own (DestroyWindow from a handler) ends the loop too.
    _bEndModal = true;
}
