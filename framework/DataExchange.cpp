/*
 * Binds dialog controls to wrapper objects by id; a control that is not found is logged, and the
 * null handle is attached anyway.
 */
#include "framework/DataExchange.h"

#include "framework/Wnd.h"
#include "log/OvLog.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    HWND hControl = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
    if (!hControl)
        OVLOG(OV_LOG_ERROR, "DDX_Control()->The dialog has no control %d, last error: %d.", nIDC, (int)GetLastError());
    rControl.Attach(hControl);
}
