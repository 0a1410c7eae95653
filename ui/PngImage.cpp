/*
 * Decodes a PNG file into straight-alpha BGRA with libpng's simplified API and draws it at any
 * size. Draw checks the target size and creates a 32-bit top-down DIB section. Resample fills that
 * section with premultiplied pixels in two separable passes, using tent-filter taps from MakeTaps,
 * and the result is alpha-blended onto the device context. Load must succeed before Draw will
 * draw, and kMaxSide and kMaxPixels bound every buffer.
 */
#include "ui/PngImage.h"

#include <math.h>
#include <stdio.h>

#include <new>

#include <png.h>

#include "log/OvLog.h"

namespace {
// One axis of the scaling: for each output pixel the first input index and
// nCount weights for it and the inputs after it (clamped at the edges when used,
// zero past the pixel's support).
struct Taps {
    // Weights per output pixel, the same count for every pixel of the axis, so pixel i's weights
    // start at i * nCount.
    int nCount = 0;
    // The input index each output pixel's first weight applies to; it can be negative or past the
    // end, and callers clamp it.
    std::unique_ptr<int[]> first;
    std::unique_ptr<float[]> weights;  // nCount per output pixel
};

// Tent filter whose support widens with the reduction, so a shrink averages every
// input pixel it covers and an enlargement interpolates linearly. False when
// memory runs short.
bool MakeTaps(int nIn, int nOut, Taps& taps)
{
    // dScale is input pixels per output pixel; the radius never falls below one input pixel, so an
    // enlargement still blends the two nearest inputs.
    double dScale = static_cast<double>(nIn) / nOut;
    double dRadius = dScale > 1.0 ? dScale : 1.0;
    // The support [center - radius, center + radius] holds at most 2 * radius + 1 inputs.
    taps.nCount = static_cast<int>(2.0 * dRadius) + 2;
    taps.first.reset(new (std::nothrow) int[nOut]);
    // The trailing () zero-fills, so slots past a pixel's last input keep weight 0 and add nothing
    // in Resample's loops.
    taps.weights.reset(new (std::nothrow) float[static_cast<size_t>(nOut) * taps.nCount]());
    if (!taps.first || !taps.weights)
        return false;
    for (int i = 0; i < nOut; ++i) {
        // Example: shrinking 4 inputs to 2 gives scale 2 and radius 2. Output 0 centres at 0.5 and
        // covers inputs -1 to 2 with weights 0.25, 0.75, 0.75, 0.25, normalised to 0.125, 0.375,
        // 0.375, 0.125; input -1 is clamped to 0 when used.
        double dCenter = (i + 0.5) * dScale - 0.5;
        int nFirst = static_cast<int>(ceil(dCenter - dRadius));
        int nLast = static_cast<int>(floor(dCenter + dRadius));
        taps.first[i] = nFirst;
        float* pWeights = &taps.weights[static_cast<size_t>(i) * taps.nCount];
        double dSum = 0.0;
        for (int j = nFirst; j <= nLast; ++j) {
            double dWeight = 1.0 - fabs(j - dCenter) / dRadius;
            if (dWeight < 0.0)
                dWeight = 0.0;
            pWeights[j - nFirst] = static_cast<float>(dWeight);
            dSum += dWeight;
        }
        // Dividing by the sum makes each pixel's weights add up to one, so flat areas keep their
        // value at any scale.
        if (dSum > 0.0)
            for (int k = 0; k <= nLast - nFirst; ++k)
                pWeights[k] = static_cast<float>(pWeights[k] / dSum);
    }
    return true;
}

inline int Clamp(int n, int nLow, int nHigh)
{
    return n < nLow ? nLow : (n > nHigh ? nHigh : n);
}
}  // namespace

bool CPngImage::Load(const wchar_t* pszPath)
{
    // Clears the picture first, so a failed load leaves IsValid false rather than keeping an
    // earlier picture.
    _nWidth = _nHeight = 0;
    _pixels.reset();
    if (!pszPath)
        return false;

    FILE* pFile = _wfopen(pszPath, L"rbN");  // N: the handle is not inherited by child processes
    if (!pFile) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->Failed to open %S, errno: %d.", pszPath, errno);
        return false;
    }

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    bool bResult = false;
    // Only the header is read here, so the size limits below can refuse a picture before any
    // memory is asked for its pixels.
    if (!png_image_begin_read_from_stdio(&image, pFile)) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->%S is not a PNG picture: %s.", pszPath, image.message);
    } else if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
               static_cast<uint64_t>(image.width) * image.height > kMaxPixels) {
        OVLOG(OV_LOG_WARNING, "CPngImage::Load()->%S has an unusable size %ux%u.", pszPath, image.width, image.height);
    } else {
        // BGRA matches the byte order of a 32-bit DIB, so the channels need no reordering on the
        // way to the bitmap.
        image.format = PNG_FORMAT_BGRA;
        std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[PNG_IMAGE_SIZE(image)]);
        if (!pixels) {
            OVLOG(OV_LOG_ERROR, "CPngImage::Load()->Out of memory for the %ux%u pixels of %S.", image.width,
                  image.height, pszPath);
        } else if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) {
            OVLOG(OV_LOG_WARNING, "CPngImage::Load()->Failed to decode %S: %s.", pszPath, image.message);
        } else {
            _nWidth = static_cast<int>(image.width);
            _nHeight = static_cast<int>(image.height);
            _pixels = std::move(pixels);
            bResult = true;
        }
    }
    // Both releases run on every path after the file opened, whichever step failed.
    png_image_free(&image);
    fclose(pFile);
    return bResult;
}

bool CPngImage::Resample(int nWidth, int nHeight, uint8_t* pOut) const
{
    // The horizontal pass runs first, into floats of the target width by the source height; this
    // is why Draw also bounds nWidth * _nHeight.
    Taps tapsX;
    Taps tapsY;
    // Across: premultiplied floats, nWidth x _nHeight.
    std::unique_ptr<float[]> across(new (std::nothrow) float[static_cast<size_t>(nWidth) * _nHeight * 4]);
    if (!across || !MakeTaps(_nWidth, nWidth, tapsX) || !MakeTaps(_nHeight, nHeight, tapsY)) {
        OVLOG(OV_LOG_ERROR, "CPngImage::Resample()->Out of memory scaling %dx%d to %dx%d.", _nWidth, _nHeight, nWidth,
              nHeight);
        return false;
    }

    for (int y = 0; y < _nHeight; ++y) {
        const uint8_t* pRow = &_pixels[static_cast<size_t>(y) * _nWidth * 4];
        float* pDst = &across[static_cast<size_t>(y) * nWidth * 4];
        for (int x = 0; x < nWidth; ++x, pDst += 4) {
            const float* pWeights = &tapsX.weights[static_cast<size_t>(x) * tapsX.nCount];
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tapsX.nCount; ++k) {
                const uint8_t* p = pRow + Clamp(tapsX.first[x] + k, 0, _nWidth - 1) * 4;
                // Colour is weighted by alpha as well, so transparent pixels lend no colour to
                // their neighbours; acc[3] sums the weighted alpha.
                float fAlpha = p[3] * pWeights[k];
                acc[0] += p[0] * fAlpha;
                acc[1] += p[1] * fAlpha;
                acc[2] += p[2] * fAlpha;
                acc[3] += fAlpha;
            }
            // Dividing by 255 leaves premultiplied colour on the 0-255 scale: opaque-white weight
            // spread over alpha 128 stores 128.
            pDst[0] = acc[0] / 255.0f;
            pDst[1] = acc[1] / 255.0f;
            pDst[2] = acc[2] / 255.0f;
            pDst[3] = acc[3];
        }
    }

    // Down: into premultiplied bytes, nWidth x nHeight.
    for (int y = 0; y < nHeight; ++y) {
        const float* pWeights = &tapsY.weights[static_cast<size_t>(y) * tapsY.nCount];
        uint8_t* pDst = pOut + static_cast<size_t>(y) * nWidth * 4;
        for (int x = 0; x < nWidth; ++x, pDst += 4) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tapsY.nCount; ++k) {
                int nRow = Clamp(tapsY.first[y] + k, 0, _nHeight - 1);
                const float* p = &across[(static_cast<size_t>(nRow) * nWidth + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += p[c] * pWeights[k];
            }
            int nAlpha = Clamp(static_cast<int>(acc[3] + 0.5f), 0, 255);
            pDst[3] = static_cast<uint8_t>(nAlpha);
            // Weights are never negative, so +0.5 and truncation round to nearest. Colour is
            // capped at alpha because premultiplied colour above its alpha falls outside the
            // blend's range.
            for (int c = 0; c < 3; ++c)
                pDst[c] = static_cast<uint8_t>(Clamp(static_cast<int>(acc[c] + 0.5f), 0, nAlpha));
        }
    }
    return true;
}

bool CPngImage::Draw(HDC hDC, const RECT& rcDest) const
{
    if (!IsValid() || !hDC)
        return false;
    int nWidth = rcDest.right - rcDest.left;
    int nHeight = rcDest.bottom - rcDest.top;
    if (nWidth <= 0 || nHeight <= 0)
        return true;  // nothing to cover
    if (nWidth > kMaxSide || nHeight > kMaxSide || static_cast<uint64_t>(nWidth) * nHeight > kMaxPixels ||
        static_cast<uint64_t>(nWidth) * _nHeight > kMaxPixels) {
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
    if (!Resample(nWidth, nHeight, static_cast<uint8_t*>(pBits))) {
        DeleteObject(hBitmap);
        return false;
    }
    // Pending GDI work is flushed before GDI uses the bitmap that Resample wrote directly through
    // pBits.
    GdiFlush();

    bool bResult = false;
    HDC hMemDC = CreateCompatibleDC(hDC);
    if (!hMemDC) {
        OVLOG(OV_LOG_ERROR, "CPngImage::Draw()->CreateCompatibleDC failed, last error: %d.", (int)GetLastError());
    } else {
        HGDIOBJ hOld = SelectObject(hMemDC, hBitmap);
        // AC_SRC_ALPHA with a constant alpha of 255 makes the blend use each pixel's own alpha,
        // and it expects the premultiplied colour Resample writes.
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // gdi32's AlphaBlend: msimg32.dll, which forwards to it, could be planted beside Setup.exe.
        bResult = GdiAlphaBlend(hDC, rcDest.left, rcDest.top, nWidth, nHeight, hMemDC, 0, 0, nWidth, nHeight, blend) != FALSE;
        if (!bResult)
            OVLOG(OV_LOG_ERROR, "CPngImage::Draw()->GdiAlphaBlend failed, last error: %d.", (int)GetLastError());
        // The old bitmap goes back before the DC is deleted, so hBitmap is no longer selected when
        // it is deleted below.
        SelectObject(hMemDC, hOld);
        DeleteDC(hMemDC);
    }
    DeleteObject(hBitmap);
    return bResult;
}
