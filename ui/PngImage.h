// A decoded PNG picture that draws itself scaled into a rectangle of a device
// context, smoothly, blending its alpha channel over what is already there.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <memory>

class CPngImage {
public:
    // Decodes the file. False for a missing, unreadable, damaged or non-PNG file,
    // and for a picture larger than kMaxSide pixels on a side or kMaxPixels in all.
    bool Load(const wchar_t* pszPath);

    bool IsValid() const { return _nWidth > 0 && _nHeight > 0; }
    int GetWidth() const { return _nWidth; }
    int GetHeight() const { return _nHeight; }

    // Scales the picture to rcDest and blends it over hDC's pixels there. An empty
    // rectangle draws nothing. False, with nothing drawn, when the rectangle is
    // larger than kMaxSide on a side, when it or the scaling's intermediate buffer
    // (the rectangle's width by the picture's height) exceeds kMaxPixels, or when
    // memory runs short.
    bool Draw(HDC hDC, const RECT& rcDest) const;

    static const int kMaxSide = 16384;
    // Bounds every pixel buffer, so that a crafted header or an odd rectangle
    // cannot ask for more memory than a 32-bit process can give.
    static const uint32_t kMaxPixels = 16u * 1024 * 1024;

private:
    // Premultiplied BGRA of the picture scaled to nWidth x nHeight; false when
    // memory runs short.
    bool Resample(int nWidth, int nHeight, uint8_t* pOut) const;

    int _nWidth = 0;
    int _nHeight = 0;
    std::unique_ptr<uint8_t[]> _pixels;  // BGRA, straight alpha, top row first
};
