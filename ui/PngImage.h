// A decoded PNG picture that draws itself scaled into a rectangle of a device
// context, smoothly, blending its alpha channel over what is already there.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <vector>

class CPngImage {
public:
    // Decodes the file. False for a missing, unreadable, damaged or non-PNG file,
    // and for a picture larger than kMaxSide pixels on a side.
    bool Load(const wchar_t* pszPath);

    bool IsValid() const { return _nWidth > 0 && _nHeight > 0; }
    int GetWidth() const { return _nWidth; }
    int GetHeight() const { return _nHeight; }

    // Scales the picture to rcDest and blends it over hDC's pixels there. An empty
    // rectangle draws nothing.
    bool Draw(HDC hDC, const RECT& rcDest) const;

    static const int kMaxSide = 16384;

private:
    // Premultiplied BGRA of the picture scaled to nWidth x nHeight.
    void Resample(int nWidth, int nHeight, uint8_t* pOut) const;

    int _nWidth = 0;
    int _nHeight = 0;
    std::vector<uint8_t> _pixels;  // BGRA, straight alpha, top row first
};
