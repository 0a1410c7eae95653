/*
 * Shows one bitmap file in a borderless popup, centred, with the object held in the static
 * c_pSplashWnd from ShowSplash until its window is destroyed; nothing appears until
 * EnableSplash(1). The window goes when its timer fires or when FilterSplashInput sees a key or
 * mouse press. Both paths reach HideSplash, whose DestroyWindow ends in PostNcDestroy deleting the
 * object, and the destructor clears the static pointer so that a later ShowSplash can run again.
 */
#include "ui/SplashWnd.h"

#include "framework/Dc.h"
#include "framework/WinApp.h"
#include "log/OvLog.h"

IMPLEMENT_DYNAMIC(CSplashWnd, CWnd)

int32_t CSplashWnd::c_bShowSplashWnd = 0;
CSplashWnd* CSplashWnd::c_pSplashWnd = nullptr;

CSplashWnd::~CSplashWnd()
{
    _bitmap.DeleteObject();
    c_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplash(int32_t bEnable)
{
    c_bShowSplashWnd = bEnable;
}

int32_t CSplashWnd::ShowSplash(UINT nTimeout, const wchar_t* pszBitmapPath, CWnd* pParentWnd)
{
    // A call while one splash is showing returns 0 and leaves that splash untouched.
    if (!c_bShowSplashWnd || c_pSplashWnd)
        return 0;

    CSplashWnd* pSplash = new CSplashWnd;
    // Set before any failure can happen, so each delete below goes through the destructor, which
    // resets it to null.
    c_pSplashWnd = pSplash;

    HANDLE hBitmap = pszBitmapPath ? LoadImageW(nullptr, pszBitmapPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE) : nullptr;
    if (!hBitmap || !pSplash->_bitmap.Attach(hBitmap)) {
        OVLOG(OV_LOG_WARNING, "CSplashWnd::ShowSplash()->Failed to load the bitmap %S, last error: %d.",
              pszBitmapPath ? pszBitmapPath : L"", (int)GetLastError());
        if (hBitmap)
            DeleteObject(hBitmap);
        delete pSplash;
        return 0;
    }

    BITMAP bm = {};
    pSplash->_bitmap.GetBitmap(&bm);
    const wchar_t* pszClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    if (!pszClass) {
        delete pSplash;  // never had a window: the pointer is cleared by the destructor
        return 0;
    }
    if (!pSplash->CreateEx(0, pszClass, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, bm.bmWidth, bm.bmHeight,
                           pParentWnd ? pParentWnd->m_hWnd : nullptr))
        return 0;  // the framework has deleted the object (PostNcDestroy), which cleared the pointer

    pSplash->CenterWindow();
    pSplash->UpdateWindow();
    // Timer 1 leads to OnTimer, which hides the splash after nTimeout ms.
    pSplash->SetTimer(1, nTimeout);
    return 1;
}

void CSplashWnd::HideSplash()
{
    if (!c_pSplashWnd)
        return;
    CWinApp* pApp = AfxGetApp();
    // The main window paints its pending area first, so what the splash covered is drawn before
    // the splash vanishes.
    CWnd* pMainWnd = pApp ? pApp->m_pMainWnd : nullptr;
    if (pMainWnd && pMainWnd->IsWindow())
        pMainWnd->UpdateWindow();
    c_pSplashWnd->DestroyWindow();  // deletes the object on its last message
}

// Presses in the non-client area, such as a click on a title bar, count as well.
int32_t CSplashWnd::FilterSplashInput(const MSG* pMsg)
{
    if (!c_pSplashWnd || !pMsg)
        return 0;
    switch (pMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        HideSplash();
        return 1;
    default:
        return 0;
    }
}

void CSplashWnd::OnPaint()
{
    CPaintDC dc(this);
    CDC dcImage;
    if (!dcImage.CreateCompatibleDC(&dc))
        return;
    BITMAP bm = {};
    _bitmap.GetBitmap(&bm);
    HGDIOBJ hOld = dcImage.SelectObject(_bitmap);
    dc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &dcImage, 0, 0, SRCCOPY);
    // The old object is put back before dcImage is destroyed, so the bitmap is not left selected
    // in a DC that is being deleted.
    dcImage.SelectObject(hOld);
}

void CSplashWnd::OnTimer(UINT_PTR)
{
    HideSplash();
}

void CSplashWnd::PostNcDestroy()
{
    // The destructor then frees the bitmap and clears c_pSplashWnd.
    delete this;
}
