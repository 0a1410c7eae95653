/*
 * Holds at most one bitmap handle in m_hObject: Attach takes a handle only into an empty object,
 * Detach hands it back without deleting it, and DeleteObject frees it and clears the field.
 */
#include "framework/Bitmap.h"

IMPLEMENT_DYNAMIC(CBitmap, CObject)

BOOL CBitmap::Attach(HGDIOBJ hBitmap)
{
    if (!hBitmap || m_hObject)
        return FALSE;
    m_hObject = static_cast<HBITMAP>(hBitmap);
    return TRUE;
}

HBITMAP CBitmap::Detach()
{
    HBITMAP hBitmap = m_hObject;
    m_hObject = nullptr;
    return hBitmap;
}

BOOL CBitmap::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    BOOL bResult = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return bResult;
}

int CBitmap::GetBitmap(BITMAP* pBitmap) const
{
    return m_hObject ? ::GetObjectW(m_hObject, sizeof(BITMAP), pBitmap) : 0;
}
