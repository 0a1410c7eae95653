/*
 * Loads the dialog's icon from a file and draws a PNG logo into a rectangle. DrawImage decodes the
 * file with CPngImage and asks FitImage for a destination rectangle based on the picture's size.
 * The image then scales and blends itself into that rectangle.
 */
#include "ui/ImageOperation.h"

#include "log/OvLog.h"
#include "ui/PngImage.h"

HICON CImageOperation::LoadIconFile(const wchar_t* pszPath)
{
    if (!pszPath)
        return nullptr;
    HICON hIcon = static_cast<HICON>(LoadImageW(nullptr, pszPath, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    if (!hIcon)
        OVLOG(OV_LOG_WARNING, "CImageOperation::LoadIconFile()->LoadImageW failed for %S, last error: %d.", pszPath,
              (int)GetLastError());
    return hIcon;
}

RECT CImageOperation::FitImage(int nWidth, int nHeight, const RECT& rcTarget)
{
    int w = rcTarget.right - rcTarget.left;
    int h = rcTarget.bottom - rcTarget.top;
    // p and a are the width-to-height ratios of picture and target, and comparing them shows which
    // side limits the scaled picture. Example: a 400x100 picture in a 200x200 target has p 4 > a
    // 1, so it is drawn 200x50 at the top-left.
    double p = static_cast<double>(nWidth) / nHeight;
    double a = static_cast<double>(w) / h;

    RECT rc;
    if (nWidth <= w && nHeight <= h) {
        rc.left = rcTarget.left + (w - nWidth) / 2;  // w - W >= 0, so division truncates as floor
        rc.top = rcTarget.top;
        rc.right = rc.left + nWidth;
        rc.bottom = rc.top + nHeight;
    } else if (a < p) {
        rc.left = rcTarget.left;
        rc.top = rcTarget.top;
        rc.right = rc.left + w;
        rc.bottom = rc.top + static_cast<int>(w / p);
    } else {
        // Height-bound case: a 100x400 picture in 200x200 has p 0.25, giving a width of 50 and a
        // left offset of 75.
        rc.left = rcTarget.left + static_cast<int>((w - h * p) / 2);
        rc.top = rcTarget.top;
        rc.right = rc.left + static_cast<int>(h * p);
        rc.bottom = rc.top + h;
    }
    return rc;
}

bool CImageOperation::DrawImage(HDC hDC, const RECT& rcTarget, const wchar_t* pszPath)
{
    CPngImage image;
    if (!image.Load(pszPath))
        return false;
    RECT rc = FitImage(image.GetWidth(), image.GetHeight(), rcTarget);
    return image.Draw(hDC, rc);
}
