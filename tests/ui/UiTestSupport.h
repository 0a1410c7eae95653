// Helpers of the user-interface tests: a driver thread beside a modal call,
// picture files made on the spot, and a memory surface whose pixels can be read.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Runs fnDrive on a second thread while fnModal (which blocks in a modal loop)
// runs on this one. If fnModal has not returned when fnDrive is done, the driver
// thread ends every dialog of this process it can find, so a failed test cannot hang.
void RunWithDriver(const std::function<void()>& fnModal, const std::function<void()>& fnDrive);

// RGBA pixel.
struct Rgba {
    uint8_t r, g, b, a;
};

// Writes a PNG file (8-bit RGBA) whose pixel (x, y) is fnPixel(x, y).
bool WritePngFile(const std::wstring& strPath, int nWidth, int nHeight, const std::function<Rgba(int, int)>& fnPixel);
// Writes a 24-bit BMP file whose pixel (x, y) is fnPixel(x, y) (alpha unused).
bool WriteBmpFile(const std::wstring& strPath, int nWidth, int nHeight, const std::function<Rgba(int, int)>& fnPixel);
// Writes a one-image 32-bit icon file of n x n pixels in one colour.
bool WriteIconFile(const std::wstring& strPath, int n, Rgba color);
bool WriteBytes(const std::wstring& strPath, const void* pData, size_t nSize);
std::vector<uint8_t> ReadBytes(const std::wstring& strPath);

// A 32-bit top-down DIB selected into a memory DC.
class CMemorySurface {
public:
    CMemorySurface(int nWidth, int nHeight, COLORREF clrFill);
    ~CMemorySurface();

    HDC GetDC() const { return _hDC; }
    COLORREF GetPixel(int x, int y) const;  // RGB of the surface
    // Whether every pixel is clrFill.
    bool IsAll(COLORREF clrFill) const;

private:
    int _nWidth;
    int _nHeight;
    HDC _hDC = nullptr;
    HBITMAP _hBitmap = nullptr;
    HGDIOBJ _hOld = nullptr;
    uint32_t* _pBits = nullptr;
};

// A directory for screenshots: "screenshots" under the current directory.
std::wstring ScreenshotDir();
