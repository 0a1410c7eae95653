// A bitmap handle owned by an object: deleted with it.
#pragma once

#include <windows.h>

#include "framework/Object.h"

class CBitmap : public CObject {
    DECLARE_DYNAMIC(CBitmap)

public:
    CBitmap() = default;
    ~CBitmap() override { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    HBITMAP m_hObject = nullptr;
    operator HBITMAP() const { return m_hObject; }
    HBITMAP GetSafeHandle() const { return m_hObject; }

    // Takes ownership of hBitmap; FALSE when null or when a handle is already held.
    BOOL Attach(HGDIOBJ hBitmap);
    HBITMAP Detach();
    BOOL DeleteObject();
    // Size and format of the bitmap; 0 when there is none.
    int GetBitmap(BITMAP* pBitmap) const;
};
