/*
 * Helpers shared by the user-interface tests. RunWithDriver runs a blocking modal call on the
 * calling thread and a driver function on a second thread; once the driver is done, it keeps
 * ending this process's dialogs until the modal call returns. Picture files are built from a
 * per-pixel callback: PNG through the GUI driver, BMP and icon byte by byte through WriteBytes.
 * ReadBytes reads a whole file back. CMemorySurface owns a 32-bit top-down DIB selected into a
 * memory DC, so GDI drawing can be read back pixel by pixel.
 */
#include "tests/ui/UiTestSupport.h"

#include <stdio.h>

#include <atomic>
#include <thread>

#include "tests/guidriver/GuiDriver.h"

namespace {
// Applies to any top-level dialog-class window of this process. It posts a WM_COMMAND for each of
// Cancel, No and OK that the box has, then WM_CLOSE. Returning TRUE keeps the enumeration going
// over all windows.
BOOL CALLBACK EndStrayDialog(HWND hWnd, LPARAM)
{
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    wchar_t szClass[16] = {0};
    // A 16-character buffer is enough for "#32770". A longer class name is truncated and cannot
    // match.
    GetClassNameW(hWnd, szClass, 16);
    if (dwPid == GetCurrentProcessId() && lstrcmpW(szClass, L"#32770") == 0) {
        // A box without a Cancel button ignores WM_CLOSE: press whatever it has.
        const int kIds[] = {IDCANCEL, IDNO, IDOK};
        for (int nID : kIds)
            if (GetDlgItem(hWnd, nID))
                PostMessageW(hWnd, WM_COMMAND, nID, reinterpret_cast<LPARAM>(GetDlgItem(hWnd, nID)));
        PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}
}  // namespace

void RunWithDriver(const std::function<void()>& fnModal, const std::function<void()>& fnDrive)
{
    // Set on this thread after fnModal returns and read by the driver thread, hence atomic.
    std::atomic<bool> bModalDone(false);
    std::thread driver([&] {
        fnDrive();
        // A test that went wrong may have left its window open.
        guidriver::WaitUntil([&] { return bModalDone.load(); }, 2000);
        while (!bModalDone.load()) {
            // Repeats every 200 ms because closing one dialog may let another one open.
            EnumWindows(EndStrayDialog, 0);
            Sleep(200);
        }
    });
    // The modal loop runs on the calling thread. join waits for the driver, which stops only after
    // bModalDone is set, so the references captured by both lambdas stay valid.
    fnModal();
    bModalDone = true;
    driver.join();
}

bool WritePngFile(const std::wstring& strPath, int nWidth, int nHeight, const std::function<Rgba(int, int)>& fnPixel)
{
    // 4 bytes per pixel in R, G, B, A order, top row first.
    std::vector<uint8_t> pixels(static_cast<size_t>(nWidth) * nHeight * 4);
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            Rgba c = fnPixel(x, y);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * nWidth + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return guidriver::WritePngImage(strPath.c_str(), nWidth, nHeight, pixels.data(), true);
}

bool WriteBytes(const std::wstring& strPath, const void* pData, size_t nSize)
{
    FILE* pFile = _wfopen(strPath.c_str(), L"wb");
    if (!pFile)
        return false;
    // Succeeds only if every byte was written and the close succeeded. fclose flushes, so a write
    // error may only appear there.
    bool bResult = fwrite(pData, 1, nSize, pFile) == nSize;
    return fclose(pFile) == 0 && bResult;
}

std::vector<uint8_t> ReadBytes(const std::wstring& strPath)
{
    std::vector<uint8_t> data;
    FILE* pFile = _wfopen(strPath.c_str(), L"rb");
    // A file that cannot be opened gives an empty vector, the same result as an empty file.
    if (!pFile)
        return data;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(pFile);
    return data;
}

bool WriteBmpFile(const std::wstring& strPath, int nWidth, int nHeight, const std::function<Rgba(int, int)>& fnPixel)
{
    // Each 24-bit row is padded to a multiple of 4 bytes. For example, width 400 gives 1200 bytes,
    // and width 3 gives 9 bytes rounded up to 12.
    int nStride = (nWidth * 3 + 3) & ~3;
    BITMAPFILEHEADER bf = {};
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = nWidth;
    bi.biHeight = nHeight;  // bottom row first
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biSizeImage = nStride * nHeight;
    // The BMP signature "BM" read as a little-endian 16-bit value.
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof(bf) + sizeof(bi);
    bf.bfSize = bf.bfOffBits + bi.biSizeImage;

    std::vector<uint8_t> data(bf.bfSize, 0);
    memcpy(data.data(), &bf, sizeof(bf));
    memcpy(data.data() + sizeof(bf), &bi, sizeof(bi));
    for (int y = 0; y < nHeight; ++y) {
        // A positive height stores the bottom row first, so picture row y goes to file row nHeight
        // - 1 - y. With height 300, row 0 is the last row in the file.
        uint8_t* pRow = data.data() + bf.bfOffBits + static_cast<size_t>(nHeight - 1 - y) * nStride;
        for (int x = 0; x < nWidth; ++x) {
            Rgba c = fnPixel(x, y);
            // BMP pixels are stored as blue, green, red.
            pRow[x * 3 + 0] = c.b, pRow[x * 3 + 1] = c.g, pRow[x * 3 + 2] = c.r;
        }
    }
    return WriteBytes(strPath, data.data(), data.size());
}

bool WriteIconFile(const std::wstring& strPath, int n, Rgba color)
{
    // The AND mask has 1 bit per pixel, with rows padded to 4 bytes. For example, n = 32 gives 4
    // bytes per row and n = 48 gives 8.
    int nMaskStride = ((n + 31) / 32) * 4;
    // A 40-byte BITMAPINFOHEADER, then the 32-bit colour pixels, then the mask.
    uint32_t nImageSize = 40 + n * n * 4 + nMaskStride * n;
    std::vector<uint8_t> data;
    auto put16 = [&](unsigned v) { data.push_back(v & 0xFF), data.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](unsigned v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Icon directory header: reserved 0, type 1 (icon), one image.
    put16(0), put16(1), put16(1);
    data.push_back(static_cast<uint8_t>(n)), data.push_back(static_cast<uint8_t>(n)), data.push_back(0), data.push_back(0);
    // The image sits after the 6-byte directory header and its single 16-byte entry, at offset 22.
    put16(1), put16(32), put32(nImageSize), put32(6 + 16);
    // The height is doubled because an icon's bitmap header covers the colour image and the mask
    // together.
    put32(40), put32(n), put32(n * 2), put16(1), put16(32);
    // Six zero fields fill out the 40-byte header: compression, image size, both resolutions and
    // both colour counts.
    for (int i = 0; i < 6; ++i)
        put32(0);
    for (int i = 0; i < n * n; ++i)
        data.push_back(color.b), data.push_back(color.g), data.push_back(color.r), data.push_back(color.a);
    // An all-zero mask lets every pixel show the colour image.
    data.insert(data.end(), static_cast<size_t>(nMaskStride) * n, 0);
    return WriteBytes(strPath, data.data(), data.size());
}

CMemorySurface::CMemorySurface(int nWidth, int nHeight, COLORREF clrFill)
    : _nWidth(nWidth), _nHeight(nHeight)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    // A negative height makes the DIB top-down, so row y starts at index y * width, as GetPixel
    // expects.
    bmi.bmiHeader.biHeight = -nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    _hDC = CreateCompatibleDC(nullptr);
    _hBitmap = CreateDIBSection(_hDC, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    _pBits = static_cast<uint32_t*>(pBits);
    _hOld = SelectObject(_hDC, _hBitmap);
    // A 32-bit DIB pixel reads as 0x00RRGGBB, while COLORREF is 0x00BBGGRR, so red and blue swap
    // places.
    uint32_t u4Fill = (GetRValue(clrFill) << 16) | (GetGValue(clrFill) << 8) | GetBValue(clrFill);
    for (int i = 0; i < nWidth * nHeight; ++i)
        _pBits[i] = u4Fill;
}

CMemorySurface::~CMemorySurface()
{
    // The original bitmap goes back into the DC first, so the DIB is no longer selected when it is
    // deleted.
    SelectObject(_hDC, _hOld);
    DeleteObject(_hBitmap);
    DeleteDC(_hDC);
}

COLORREF CMemorySurface::GetPixel(int x, int y) const
{
    // Flushes pending GDI drawing into the bits before they are read.
    GdiFlush();
    uint32_t u4 = _pBits[y * _nWidth + x];
    return RGB((u4 >> 16) & 0xFF, (u4 >> 8) & 0xFF, u4 & 0xFF);
}

bool CMemorySurface::IsAll(COLORREF clrFill) const
{
    for (int y = 0; y < _nHeight; ++y)
        for (int x = 0; x < _nWidth; ++x)
            if (GetPixel(x, y) != clrFill)
                return false;
    return true;
}

std::wstring ScreenshotDir()
{
    wchar_t szDir[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, szDir);
    std::wstring strDir = std::wstring(szDir) + L"\\screenshots";
    // A failure because the folder already exists is ignored, and the path is returned either way.
    CreateDirectoryW(strDir.c_str(), nullptr);
    return strDir;
}
