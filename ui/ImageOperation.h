// The main dialog's picture services: the window icon from an icon file, and the
// logo from a PNG file fitted into the banner rectangle.
#pragma once

#include <windows.h>

class CImageOperation {
public:
    virtual ~CImageOperation() = default;

    // The icon file at the size stored in it; null when missing or not an icon.
    HICON LoadIconFile(const wchar_t* pszPath);

    // Draws the PNG file into rcTarget: at natural size, centred across and at the
    // top, when it fits; otherwise scaled, keeping its proportions, to the full
    // width (at the top-left corner) or to the full height (centred across).
    // False, with nothing drawn, when the file cannot be loaded or decoded, or the
    // picture cannot be drawn there (the size limits of CPngImage).
    bool DrawImage(HDC hDC, const RECT& rcTarget, const wchar_t* pszPath);

    // The destination rectangle of a W x H picture in rcTarget by the rule above.
    static RECT FitImage(int nWidth, int nHeight, const RECT& rcTarget);
};
