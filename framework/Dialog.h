// A modal dialog made from a dialog resource of the executable. DoModal creates
// the window (WM_CREATE and every later message pass through WindowProc), runs
// the thread's modal loop with PreTranslateMessage until EndDialog, a posted
// WM_QUIT or the window's end, then destroys the window.
#pragma once

#include "framework/DataExchange.h"
#include "framework/Wnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // The EndDialog result; -1 when the dialog could not be created (PostNcDestroy
    // has then run once, as CreateEx says; a modal dialog lives on its caller's
    // stack and never deletes itself there) or the loop was ended by WM_QUIT.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Calls DoDataExchange: FALSE fills the controls, TRUE reads them back.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    // The default binds the controls (UpdateData(FALSE)) and returns TRUE, which
    // lets the system set the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    // IDOK and IDCANCEL go to OnOK and OnCancel.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

    UINT m_nIDHelp = 0;  // the template's resource id
    CWnd* m_pParentWnd = nullptr;

private:
    static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void RunModalLoop();

    int _nModalResult = -1;
    bool _bEndModal = false;
};
