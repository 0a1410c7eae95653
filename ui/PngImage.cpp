#include "ui/PngImage.h"

#include <math.h>
#include <stdio.h>

#include <png.h>

#include "log/OvLog.h"

namespace {
// One output pixel's share of the input along one axis.
struct Tap {
    int nFirst;                  // first input index
    std::vector<float> weights;  // for nFirst, nFirst + 1, ... (clamped at the edges when used)
};

// Tent filter whose support widens with the reduction, so a shrink averages every
// input pixel it covers and an enlargement interpolates linearly.
std::vector<Tap> MakeTaps(int nIn, int nOut)
{
    std::vector<Tap> taps(nOut);
    double dScale = static_cast<double>(nIn) / nOut;
    double dRadius = dScale > 1.0 ? dScale : 1.0;
    for (int i = 0; i < nOut; ++i) {
        double dCenter = (i + 0.5) * dScale - 0.5;
        int nFirst = static_cast<int>(ceil(dCenter - dRadius));
        int nLast = static_cast<int>(floor(dCenter + dRadius));
        Tap& tap = taps[i];
        tap.nFirst = nFirst;
        double dSum = 0.0;
        for (int j = nFirst; j <= nLast; ++j) {
            double dWeight = 1.0 - fabs(j - dCenter) / dRadius;
            if (dWeight < 0.0)
                dWeight = 0.0;
            tap.weights.push_back(static_cast<float>(dWeight));
            dSum += dWeight;
        }
        if (dSum > 0.0)
            for (float& fWeight : tap.weights)
                fWeight = static_cast<float>(fWeight / dSum);
    }
    return taps;
}

inline int Clamp(int n, int nLow, int nHigh)
{
    return n < nLow ? nLow : (n > nHigh ? nHigh : n);
}
}  // namespace

bool CPngImage::Load(const wchar_t* pszPath)
{
    _nWidth = _nHeight = 0;
    _pixels.clear();
    if (!pszPath)
        return false;

    FILE* pFile = _wfopen(pszPath, L"rb");
    if (!pFile) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->Failed to open %S, errno: %d.", pszPath, errno);
        return false;
    }

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    bool bResult = false;
    if (!png_image_begin_read_from_stdio(&image, pFile)) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->%S is not a PNG picture: %s.", pszPath, image.message);
    } else if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->%S has an unusable size %ux%u.", pszPath, image.width, image.height);
    } else {
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            OVLOG(OV_LOG_WARNING, "CPngImage::Load()->Failed to decode %S: %s.", pszPath, image.message);
        } else {
            _nWidth = static_cast<int>(image.width);
            _nHeight = static_cast<int>(image.height);
            _pixels.swap(pixels);
            bResult = true;
        }
    }
    png_image_free(&image);
    fclose(pFile);
    return bResult;
}

void CPngImage::Resample(int nWidth, int nHeight, uint8_t* pOut) const
{
    std::vector<Tap> tapsX = MakeTaps(_nWidth, nWidth);
    std::vector<Tap> tapsY = MakeTaps(_nHeight, nHeight);

    // Across: premultiplied floats, nWidth x _nHeight.
    std::vector<float> across(static_cast<size_t>(nWidth) * _nHeight * 4);
    for (int y = 0; y < _nHeight; ++y) {
        const uint8_t* pRow = &_pixels[static_cast<size_t>(y) * _nWidth * 4];
        float* pDst = &across[static_cast<size_t>(y) * nWidth * 4];
        for (int x = 0; x < nWidth; ++x, pDst += 4) {
            const Tap& tap = tapsX[x];
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const uint8_t* p = pRow + Clamp(tap.nFirst + static_cast<int>(k), 0, _nWidth - 1) * 4;
                float fAlpha = p[3] * tap.weights[k];
                acc[0] += p[0] * fAlpha;
                acc[1] += p[1] * fAlpha;
                acc[2] += p[2] * fAlpha;
                acc[3] += fAlpha;
            }
            pDst[0] = acc[0] / 255.0f;
            pDst[1] = acc[1] / 255.0f;
            pDst[2] = acc[2] / 255.0f;
            pDst[3] = acc[3];
        }
    }

    // Down: into premultiplied bytes, nWidth x nHeight.
    for (int y = 0; y < nHeight; ++y) {
        const Tap& tap = tapsY[y];
        uint8_t* pDst = pOut + static_cast<size_t>(y) * nWidth * 4;
        for (int x = 0; x < nWidth; ++x, pDst += 4) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                int nRow = Clamp(tap.nFirst + static_cast<int>(k), 0, _nHeight - 1);
                const float* p = &across[(static_cast<size_t>(nRow) * nWidth + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += p[c] * tap.weights[k];
            }
            int nAlpha = Clamp(static_cast<int>(acc[3] + 0.5f), 0, 255);
            pDst[3] = static_cast<uint8_t>(nAlpha);
            for (int c = 0; c < 3; ++c)
                pDst[c] = static_cast<uint8_t>(Clamp(static_cast<int>(acc[c] + 0.5f), 0, nAlpha));
        }
    }
}

bool CPngImage::Draw(HDC hDC, const RECT& rcDest) const
{
    if (!IsValid() || !hDC)
        return false;
    int nWidth = rcDest.right - rcDest.left;
    int nHeight = rcDest.bottom - rcDest.top;
    if (nWidth <= 0 || nHeight <= 0)
        return true;  // nothing to cover
    if (nWidth > kMaxSide || nHeight > kMaxSide) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Draw()->The target %dx%d is too large.", nWidth, nHeight);
        return false;
    }

    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = -nHeight;  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hBitmap) {
        OVLOG(OV_LOG_ERROR, "CPngImage::Draw()->CreateDIBSection failed, last error: %d.", (int)GetLastError());
        return false;
    }
    Resample(nWidth, nHeight, static_cast<uint8_t*>(pBits));
    GdiFlush();

    bool bResult = false;
    HDC hMemDC = CreateCompatibleDC(hDC);
    if (!hMemDC) {
        OVLOG(OV_LOG_ERROR, "CPngImage::Draw()->CreateCompatibleDC failed, last error: %d.", (int)GetLastError());
    } else {
        HGDIOBJ hOld = SelectObject(hMemDC, hBitmap);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // gdi32's AlphaBlend: msimg32.dll, which forwards to it, could be planted beside Setup.exe.
        bResult = GdiAlphaBlend(hDC, rcDest.left, rcDest.top, nWidth, nHeight, hMemDC, 0, 0, nWidth, nHeight, blend) != FALSE;
        if (!bResult)
            OVLOG(OV_LOG_ERROR, "CPngImage::Draw()->GdiAlphaBlend failed, last error: %d.", (int)GetLastError());
        SelectObject(hMemDC, hOld);
        DeleteDC(hMemDC);
    }
    DeleteObject(hBitmap);
    return bResult;
}
