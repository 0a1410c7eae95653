// Wrapper of a combo-box control (the drop-down list of the language dialog).
#pragma once

#include "framework/Wnd.h"

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

public:
    // Index of the new entry, or CB_ERR / CB_ERRSPACE.
    int AddString(const wchar_t* pszString);
    int GetCount() { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, nSelect)); }
    DWORD_PTR GetItemData(int nIndex) { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, nIndex)); }
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    CStringW GetLBText(int nIndex);
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
};
