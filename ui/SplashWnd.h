// A bitmap shown in a borderless window for a few seconds over the language
// dialog; gone when its time is up or at the first key or mouse press there.
// At most one exists in the process; the whole feature is off until enabled.
#pragma once

#include <stdint.h>

#include "framework/Bitmap.h"
#include "framework/Wnd.h"

class CSplashWnd : public CWnd {
    DECLARE_DYNAMIC(CSplashWnd)

public:
    // 1 switches the splash on; it starts off.
    static void EnableSplash(int32_t bEnable);
    // Shows the bitmap file centred for nTimeout ms, owned by pParentWnd. 1 when
    // shown; 0 when switched off, already showing, or the picture or the window
    // could not be made (nothing is left behind then).
    static int32_t ShowSplash(UINT nTimeout, const wchar_t* pszBitmapPath, CWnd* pParentWnd);
    static void HideSplash();
    // 1 when pMsg is a key or mouse-button press that removed the splash (the
    // caller drops it); 0 otherwise.
    static int32_t FilterSplashInput(const MSG* pMsg);

    // The splash showing now, or null.
    static CSplashWnd* GetSplash() { return c_pSplashWnd; }

protected:
    CSplashWnd() = default;
    ~CSplashWnd() override;

    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void PostNcDestroy() override;

private:
    CBitmap _bitmap;

    static int32_t c_bShowSplashWnd;
    static CSplashWnd* c_pSplashWnd;
};
