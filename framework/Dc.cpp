/*
 * Implements the device-context wrappers: CDC deletes only a memory context it made itself, while
 * CPaintDC and CClientDC end or release their contexts in their own destructors and clear m_hDC,
 * so the base destructor finds nothing to delete.
 */
#include "framework/Dc.h"

#include "framework/Wnd.h"
#include "log/OvLog.h"

CDC::~CDC()
{
    DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    // Any context made earlier is freed first, so a second call does not leak the first.
    DeleteDC();
    m_hDC = ::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr);
    if (!m_hDC) {
        OVLOG(OV_LOG_ERROR, "CDC::CreateCompatibleDC()->CreateCompatibleDC failed, last error: %d.", (int)GetLastError());
        return FALSE;
    }
    _bCreated = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    // Contexts this object did not create, such as paint and client contexts, are never deleted
    // here.
    if (!m_hDC || !_bCreated)
        return FALSE;
    BOOL bResult = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    _bCreated = false;
    return bResult;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
}

void CDC::FillSolidRect(const RECT* pRect, COLORREF clr)
{
    // ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the background colour; the
    // old colour is put back afterwards.
    COLORREF clrOld = ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, pRect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, clrOld);
}

CPaintDC::CPaintDC(CWnd* pWnd)
    : _hWnd(pWnd->m_hWnd)
{
    m_hDC = ::BeginPaint(_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(_hWnd, &m_ps);
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* pWnd)
    : _hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    m_hDC = ::GetDC(_hWnd);
}

CClientDC::~CClientDC()
{
    if (m_hDC)
        ::ReleaseDC(_hWnd, m_hDC);
    m_hDC = nullptr;
}
