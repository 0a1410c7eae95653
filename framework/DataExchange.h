// Dialog data exchange: DoDataExchange binds controls to wrapper objects.
#pragma once

#include <windows.h>

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to data; FALSE: data to controls
    CWnd* m_pDlgWnd;
};

// Makes rControl wrap the dialog's control nIDC (its messages stay with the
// control's own procedure). A missing control leaves the wrapper empty.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
