// Run-time class records and the longer members of the control wrappers.
#include <vector>

#include "framework/ComboBox.h"
#include "framework/ProgressCtrl.h"

// Run-time class records of both control wrappers, each derived from CWnd.
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

int CComboBox::AddString(const wchar_t* pszString)
{
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszString)));
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    return static_cast<int>(SendMessage(CB_SETITEMDATA, nIndex, static_cast<LPARAM>(dwItemData)));
}

CStringW CComboBox::GetLBText(int nIndex)
{
    LRESULT nLength = SendMessage(CB_GETLBTEXTLEN, nIndex);
    // The measured length leaves out the terminator, hence the buffer of nLength+1; an index that
    // does not exist gives CB_ERR and an empty string.
    if (nLength == CB_ERR || nLength < 0)
        return CStringW();
    std::vector<wchar_t> buf(nLength + 1);
    LRESULT nCopied = SendMessage(CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(buf.data()));
    // The copied count, not the measured length, sets the size of the result.
    return nCopied == CB_ERR ? CStringW() : CStringW(buf.data(), static_cast<int>(nCopied));
}
