// Screen pictures for a person to look at: the screen is copied with GDI into a
// 32-bit DIB and written as an RGB PNG with libpng.
#include <stdio.h>

#include <vector>

#include <png.h>

#include "tests/guidriver/GuiDriver.h"

namespace guidriver {

bool WritePngImage(const wchar_t* pszPath, int nWidth, int nHeight, const uint8_t* pPixels, bool bAlpha)
{
    FILE* pFile = _wfopen(pszPath, L"wb");
    if (!pFile)
        return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = nWidth;
    image.height = nHeight;
    image.format = bAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng derive it from width and format, so pPixels must be tightly
    // packed rows of 3 or 4 bytes per pixel.
    bool bResult = png_image_write_to_stdio(&image, pFile, 0, pPixels, 0, nullptr) != 0;
    png_image_free(&image);
    // The file is closed even after a failed write, and a failed close also makes the result
    // false.
    return fclose(pFile) == 0 && bResult;
}

namespace {
// A screen copy is BGRX: the fourth byte carries no alpha.
bool WriteScreenPng(const wchar_t* pszPath, int nWidth, int nHeight, const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(nWidth) * nHeight * 3);
    for (size_t i = 0, n = static_cast<size_t>(nWidth) * nHeight; i < n; ++i) {
        // Pixel i arrives as B, G, R, X; the first three bytes are reversed into R, G, B and the
        // fourth is dropped.
        rgb[i * 3 + 0] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4 + 0];
    }
    return WritePngImage(pszPath, nWidth, nHeight, rgb.data(), false);
}

bool SaveScreenRect(const RECT& rc, const wchar_t* pszPngPath)
{
    int nWidth = rc.right - rc.left;
    int nHeight = rc.bottom - rc.top;
    if (nWidth <= 0 || nHeight <= 0)
        return false;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    // A negative height makes the DIB top-down, so row 0 is the top screen row as WritePngImage
    // expects; 32-bit rows need no padding, so the bits are exactly width*height*4 bytes.
    bmi.bmiHeader.biHeight = -nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    bool bResult = false;
    if (hMem && hBitmap) {
        HGDIOBJ hOld = SelectObject(hMem, hBitmap);
        // CAPTUREBLT also copies layered windows.
        bResult = BitBlt(hMem, 0, 0, nWidth, nHeight, hScreen, rc.left, rc.top, SRCCOPY | CAPTUREBLT) != FALSE;
        // Finishes pending GDI work so the copy is complete before pBits is read.
        GdiFlush();
        if (bResult) {
            const uint8_t* p = static_cast<const uint8_t*>(pBits);
            std::vector<uint8_t> bgra(p, p + static_cast<size_t>(nWidth) * nHeight * 4);
            bResult = WriteScreenPng(pszPngPath, nWidth, nHeight, bgra);
        }
        // The old bitmap is selected back so the DIB is no longer selected into the DC when it is
        // deleted.
        SelectObject(hMem, hOld);
    }
    if (hBitmap)
        DeleteObject(hBitmap);
    if (hMem)
        DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    return bResult;
}
}  // namespace

bool SaveScreenshot(const wchar_t* pszPngPath)
{
    // The virtual screen spans all monitors and its origin can be negative, for example when a
    // monitor sits left of the primary one.
    RECT rc = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    rc.right = rc.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    rc.bottom = rc.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return SaveScreenRect(rc, pszPngPath);
}

bool SaveWindowShot(HWND hWnd, const wchar_t* pszPngPath)
{
    RECT rc;
    // GetWindowRect gives screen coordinates, so whatever lies in front of hWnd is captured too.
    return GetWindowRect(hWnd, &rc) && SaveScreenRect(rc, pszPngPath);
}

}  // namespace guidriver
