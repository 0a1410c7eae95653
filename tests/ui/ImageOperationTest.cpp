// The logo drawing: where the picture lands in the target rectangle, that it is
// scaled smoothly and blended over what is there, and that bad files draw nothing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include <set>
#include <thread>

#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ImageOperation.h"
#include "ui/PngImage.h"

namespace {
const COLORREF kWhite = RGB(255, 255, 255);
const Rgba kRed = {255, 0, 0, 255};

bool Near(COLORREF clr, int r, int g, int b, int nTolerance = 6)
{
    return abs(GetRValue(clr) - r) <= nTolerance && abs(GetGValue(clr) - g) <= nTolerance &&
           abs(GetBValue(clr) - b) <= nTolerance;
}

struct FitCase {
    int nWidth, nHeight;
    RECT rcTarget;
    RECT rcExpected;
};

class ImageOperationFit : public testing::TestWithParam<FitCase> {};

void PutBigEndian32(std::vector<uint8_t>& data, size_t nOffset, uint32_t u4Value)
{
    for (int i = 0; i < 4; ++i)
        data[nOffset + i] = static_cast<uint8_t>(u4Value >> (24 - 8 * i));
}

// A PNG file whose header claims u4Width x u4Height: a real 1 x 1 picture with the
// size in its header chunk rewritten and that chunk's checksum made right again.
bool WritePngClaimingSize(const std::wstring& strPath, uint32_t u4Width, uint32_t u4Height)
{
    if (!WritePngFile(strPath, 1, 1, [](int, int) { return kRed; }))
        return false;
    std::vector<uint8_t> data = ReadBytes(strPath);
    // Signature (8 bytes), then the header chunk: length, "IHDR", width, height,
    // five one-byte fields, and the checksum of type and contents.
    if (data.size() < 33 || memcmp(&data[12], "IHDR", 4) != 0)
        return false;
    PutBigEndian32(data, 16, u4Width);
    PutBigEndian32(data, 20, u4Height);
    PutBigEndian32(data, 29, static_cast<uint32_t>(crc32(0, &data[12], 17)));
    return WriteBytes(strPath, data.data(), data.size());
}

// Handle values of this process that a child started with inheritance would get.
std::set<uintptr_t> InheritableHandles()
{
    std::set<uintptr_t> handles;
    for (uintptr_t u = 4; u < 0x10000; u += 4) {
        DWORD dwFlags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(u), &dwFlags) && (dwFlags & HANDLE_FLAG_INHERIT))
            handles.insert(u);
    }
    return handles;
}
}  // namespace

// Surface 500 x 200, white; an opaque red picture; the red must cover exactly the
// expected rectangle.
TEST_P(ImageOperationFit, PictureLandsWhereTheRuleSays)
{
    const FitCase& c = GetParam();
    RECT rcFit = CImageOperation::FitImage(c.nWidth, c.nHeight, c.rcTarget);
    EXPECT_EQ(c.rcExpected.left, rcFit.left);
    EXPECT_EQ(c.rcExpected.top, rcFit.top);
    EXPECT_EQ(c.rcExpected.right, rcFit.right);
    EXPECT_EQ(c.rcExpected.bottom, rcFit.bottom);

    CTempDir dir;
    std::wstring strPng = dir / L"logo.png";
    ASSERT_TRUE(WritePngFile(strPng, c.nWidth, c.nHeight, [](int, int) { return kRed; }));
    CMemorySurface surface(500, 200, kWhite);
    CImageOperation op;
    ASSERT_TRUE(op.DrawImage(surface.GetDC(), c.rcTarget, strPng.c_str()));

    const RECT& e = c.rcExpected;
    for (int y = 0; y < 200; y += 1) {
        for (int x = 0; x < 500; x += 1) {
            bool bInside = x >= e.left && x < e.right && y >= e.top && y < e.bottom;
            COLORREF clr = surface.GetPixel(x, y);
            if (bInside ? !Near(clr, 255, 0, 0) : clr != kWhite) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << clr << ", expected "
                              << (bInside ? "red" : "white");
                return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ImageOperationFit,
    testing::Values(
        // Fits: natural size, centred across, at the top.
        FitCase{200, 50, {0, 0, 400, 100}, {100, 0, 300, 50}},
        // Relatively wider: full width at the top-left corner.
        FitCase{800, 100, {0, 0, 400, 100}, {0, 0, 400, 50}},
        // Relatively taller: full height, centred across.
        FitCase{100, 200, {0, 0, 400, 100}, {175, 0, 225, 100}},
        // The same rules away from the origin; an odd margin rounds down.
        FitCase{201, 50, {30, 40, 430, 140}, {129, 40, 330, 90}},
        FitCase{100, 200, {30, 40, 430, 140}, {205, 40, 255, 140}},
        // Exactly the rectangle's size.
        FitCase{400, 100, {0, 0, 400, 100}, {0, 0, 400, 100}}));

TEST(ImageOperation, HalfTransparentPixelsAreBlendedOverTheBackground)
{
    CTempDir dir;
    std::wstring strPng = dir / L"logo.png";
    // Left half opaque blue, right half blue at alpha 128.
    ASSERT_TRUE(WritePngFile(strPng, 40, 20, [](int x, int) {
        return Rgba{0, 0, 255, static_cast<uint8_t>(x < 20 ? 255 : 128)};
    }));
    CMemorySurface surface(100, 50, kWhite);
    RECT rc = {0, 0, 100, 50};
    ASSERT_TRUE(CImageOperation().DrawImage(surface.GetDC(), rc, strPng.c_str()));
    // Placed at natural size at (30, 0).
    EXPECT_TRUE(Near(surface.GetPixel(35, 10), 0, 0, 255)) << std::hex << surface.GetPixel(35, 10);
    EXPECT_TRUE(Near(surface.GetPixel(60, 10), 127, 127, 255)) << std::hex << surface.GetPixel(60, 10);
    EXPECT_EQ(kWhite, surface.GetPixel(75, 10));
}

// The dialog draws its logo straight onto its window, not into a bitmap of its own:
// transparency holds there as well.
TEST(ImageOperation, TransparentPixelsShowTheWindowBehindThem)
{
    CTempDir dir;
    std::wstring strPng = dir / L"logo.png";
    // Blue: opaque, at alpha 128, and fully transparent, in three bands.
    ASSERT_TRUE(WritePngFile(strPng, 60, 20, [](int x, int) {
        return Rgba{0, 0, 255, static_cast<uint8_t>(x < 20 ? 255 : x < 40 ? 128 : 0)};
    }));
    HWND hWnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hWnd);
    UpdateWindow(hWnd);
    HDC hDC = GetDC(hWnd);
    RECT rc = {0, 0, 100, 50};
    HBRUSH hWhite = CreateSolidBrush(kWhite);
    FillRect(hDC, &rc, hWhite);
    DeleteObject(hWhite);
    EXPECT_TRUE(CImageOperation().DrawImage(hDC, rc, strPng.c_str()));
    GdiFlush();
    // Placed at natural size at (20, 0).
    COLORREF clrOpaque = ::GetPixel(hDC, 30, 10);
    COLORREF clrHalf = ::GetPixel(hDC, 50, 10);
    COLORREF clrClear = ::GetPixel(hDC, 70, 10);
    ReleaseDC(hWnd, hDC);
    DestroyWindow(hWnd);
    EXPECT_TRUE(Near(clrOpaque, 0, 0, 255)) << std::hex << clrOpaque;
    EXPECT_TRUE(Near(clrHalf, 127, 127, 255)) << std::hex << clrHalf;
    EXPECT_EQ(kWhite, clrClear) << std::hex << clrClear;
}

TEST(ImageOperation, ShrinkingAveragesInsteadOfPickingPixels)
{
    CTempDir dir;
    std::wstring strPng = dir / L"stripes.png";
    // One-pixel columns of red and blue: halved, every pixel is their mix.
    ASSERT_TRUE(WritePngFile(strPng, 800, 100, [](int x, int) {
        return x % 2 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
    }));
    CMemorySurface surface(400, 100, kWhite);
    RECT rc = {0, 0, 400, 100};
    ASSERT_TRUE(CImageOperation().DrawImage(surface.GetDC(), rc, strPng.c_str()));
    for (int x : {1, 100, 255, 398})
        EXPECT_TRUE(Near(surface.GetPixel(x, 25), 128, 0, 128, 20)) << x << ": " << std::hex << surface.GetPixel(x, 25);
    EXPECT_EQ(kWhite, surface.GetPixel(200, 50));
}

TEST(ImageOperation, BadFilesReturnFalseAndDrawNothing)
{
    CTempDir dir;
    std::wstring strGood = dir / L"good.png";
    ASSERT_TRUE(WritePngFile(strGood, 64, 32, [](int, int) { return kRed; }));
    std::vector<uint8_t> good = ReadBytes(strGood);
    ASSERT_GT(good.size(), 100u);

    const char szText[] = "this is not a picture";
    ASSERT_TRUE(WriteBytes(dir / L"text.png", szText, sizeof(szText)));
    ASSERT_TRUE(WriteBytes(dir / L"truncated.png", good.data(), good.size() / 2));
    ASSERT_TRUE(WriteBytes(dir / L"empty.png", "", 0));
    std::vector<uint8_t> corrupt = good;
    for (size_t i = 40; i < corrupt.size() - 12; ++i)
        corrupt[i] ^= 0x5A;  // damaged image data behind a valid header
    ASSERT_TRUE(WriteBytes(dir / L"corrupt.png", corrupt.data(), corrupt.size()));
    // A bitmap named .png.
    ASSERT_TRUE(WriteBmpFile(dir / L"bitmap.png", 8, 8, [](int, int) { return kRed; }));

    for (const wchar_t* pszName : {L"missing.png", L"text.png", L"truncated.png", L"empty.png", L"corrupt.png",
                                   L"bitmap.png"}) {
        CMemorySurface surface(100, 50, kWhite);
        RECT rc = {0, 0, 100, 50};
        std::wstring strPath = dir / pszName;
        EXPECT_FALSE(CImageOperation().DrawImage(surface.GetDC(), rc, strPath.c_str())) << pszName;
        EXPECT_TRUE(surface.IsAll(kWhite)) << pszName;
    }
    CMemorySurface surface(100, 50, kWhite);
    RECT rc = {0, 0, 100, 50};
    EXPECT_FALSE(CImageOperation().DrawImage(surface.GetDC(), rc, nullptr));
}

TEST(ImageOperation, EmptyTargetDrawsNothing)
{
    CTempDir dir;
    std::wstring strPng = dir / L"logo.png";
    ASSERT_TRUE(WritePngFile(strPng, 20, 10, [](int, int) { return kRed; }));
    for (RECT rc : {RECT{10, 10, 10, 40}, RECT{10, 10, 60, 10}, RECT{50, 40, 10, 10}}) {
        CMemorySurface surface(100, 50, kWhite);
        CImageOperation().DrawImage(surface.GetDC(), rc, strPng.c_str());
        EXPECT_TRUE(surface.IsAll(kWhite));
    }
}

TEST(ImageOperation, LoadIconFileKeepsTheFileSize)
{
    CTempDir dir;
    std::wstring strIco = dir / L"logo.ico";
    ASSERT_TRUE(WriteIconFile(strIco, 48, Rgba{0, 128, 255, 255}));
    CImageOperation op;
    HICON hIcon = op.LoadIconFile(strIco.c_str());
    ASSERT_NE(nullptr, hIcon);
    ICONINFO ii = {};
    ASSERT_TRUE(GetIconInfo(hIcon, &ii));
    BITMAP bm = {};
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
    EXPECT_EQ(48, bm.bmWidth);
    if (ii.hbmColor)
        DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    DestroyIcon(hIcon);

    std::wstring strPng = dir / L"logo.png";
    ASSERT_TRUE(WritePngFile(strPng, 16, 16, [](int, int) { return kRed; }));
    EXPECT_EQ(nullptr, op.LoadIconFile((dir / L"missing.ico").c_str()));
    EXPECT_EQ(nullptr, op.LoadIconFile(strPng.c_str()));
    EXPECT_EQ(nullptr, op.LoadIconFile(nullptr));
}

// A header claiming a huge picture made the decoder ask for up to a gigabyte at
// once, and the failed allocation threw through the main dialog's WM_PAINT.
TEST(ImageOperation, HugePictureIsRefusedBeforeDecoding)
{
    struct SizeCase {
        uint32_t u4Width, u4Height;
    };
    CTempDir dir;
    std::wstring strPng = dir / L"huge.png";
    for (SizeCase c : {SizeCase{16000, 16000}, SizeCase{16384, 16384}, SizeCase{4097, 4096}, SizeCase{16384, 1025}}) {
        std::string strSize = std::to_string(c.u4Width) + "x" + std::to_string(c.u4Height);
        ASSERT_TRUE(WritePngClaimingSize(strPng, c.u4Width, c.u4Height)) << strSize;
        CLogCapture log;
        CPngImage image;
        EXPECT_FALSE(image.Load(strPng.c_str())) << strSize;
        EXPECT_FALSE(image.IsValid()) << strSize;
        EXPECT_TRUE(log.Contains("has an unusable size " + strSize)) << strSize;

        CMemorySurface surface(100, 50, kWhite);
        RECT rc = {0, 0, 100, 50};
        EXPECT_FALSE(CImageOperation().DrawImage(surface.GetDC(), rc, strPng.c_str())) << strSize;
        EXPECT_TRUE(surface.IsAll(kWhite)) << strSize;
    }

    // At the limit the size is accepted; this file then fails in decoding, as its
    // pixel data is that of the 1 x 1 picture.
    ASSERT_TRUE(WritePngClaimingSize(strPng, 4096, 4096));
    CLogCapture log;
    EXPECT_FALSE(CPngImage().Load(strPng.c_str()));
    EXPECT_FALSE(log.Contains("has an unusable size"));
    EXPECT_TRUE(log.Contains("Failed to decode"));
}

// A target whose own buffer or whose scaling buffer (its width by the picture's
// height) exceeds the limit is refused; a 16384 x 1 target for a 1 x 16384 picture
// asked for a 4 GiB float buffer, and the allocation threw.
TEST(PngImage, TargetTooLargeIsRefused)
{
    CTempDir dir;
    std::wstring strTall = dir / L"tall.png";
    std::wstring strDot = dir / L"dot.png";
    ASSERT_TRUE(WritePngFile(strTall, 1, 16384, [](int, int) { return kRed; }));
    ASSERT_TRUE(WritePngFile(strDot, 1, 1, [](int, int) { return kRed; }));
    CPngImage tall;
    CPngImage dot;
    ASSERT_TRUE(tall.Load(strTall.c_str()));
    ASSERT_TRUE(dot.Load(strDot.c_str()));

    struct TargetCase {
        const CPngImage* pImage;
        RECT rc;
    };
    for (TargetCase c : {TargetCase{&tall, {0, 0, 16384, 1}}, TargetCase{&tall, {0, 0, 1025, 50}},
                         TargetCase{&dot, {0, 0, 4097, 4096}}, TargetCase{&dot, {0, 0, 16385, 1}}}) {
        CMemorySurface surface(100, 50, kWhite);
        EXPECT_FALSE(c.pImage->Draw(surface.GetDC(), c.rc)) << c.rc.right << "x" << c.rc.bottom;
        EXPECT_TRUE(surface.IsAll(kWhite)) << c.rc.right << "x" << c.rc.bottom;
    }

    // Within the limits both still draw.
    for (TargetCase c : {TargetCase{&tall, {0, 0, 100, 50}}, TargetCase{&dot, {0, 0, 100, 50}}}) {
        CMemorySurface surface(100, 50, kWhite);
        EXPECT_TRUE(c.pImage->Draw(surface.GetDC(), c.rc)) << c.rc.right << "x" << c.rc.bottom;
        EXPECT_TRUE(Near(surface.GetPixel(50, 25), 255, 0, 0)) << std::hex << surface.GetPixel(50, 25);
    }
}

// The picture file was opened with an inheritable handle, so a process started
// with handle inheritance while the logo was read got a copy of it. The file is
// served through a pipe here, which holds Load with the file open.
TEST(PngImage, FileHandleIsNotInheritable)
{
    CTempDir dir;
    std::wstring strPng = dir / L"logo.png";
    ASSERT_TRUE(WritePngFile(strPng, 8, 8, [](int, int) { return kRed; }));
    std::vector<uint8_t> png = ReadBytes(strPng);

    std::wstring strPipe = L"\\\\.\\pipe\\VantorPngTest" + std::to_wstring(GetCurrentProcessId());
    HANDLE hServer = CreateNamedPipeW(strPipe.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hServer);
    HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov = {};
    ov.hEvent = hEvent;
    BOOL bPending = !ConnectNamedPipe(hServer, &ov) && GetLastError() == ERROR_IO_PENDING;

    std::set<uintptr_t> before = InheritableHandles();
    bool bLoaded = false;
    std::thread reader([&] { bLoaded = CPngImage().Load(strPipe.c_str()); });
    bool bConnected = !bPending || WaitForSingleObject(hEvent, 15000) == WAIT_OBJECT_0;
    std::set<uintptr_t> during = InheritableHandles();  // Load holds the file open, waiting for its bytes
    if (bConnected) {
        DWORD dwWritten = 0;
        ResetEvent(hEvent);
        if (!WriteFile(hServer, png.data(), static_cast<DWORD>(png.size()), &dwWritten, &ov))
            GetOverlappedResult(hServer, &ov, &dwWritten, TRUE);
        FlushFileBuffers(hServer);
    } else {
        CancelIo(hServer);
    }
    CloseHandle(hServer);
    reader.join();
    CloseHandle(hEvent);

    EXPECT_TRUE(bConnected);
    EXPECT_TRUE(bLoaded);
    EXPECT_EQ(before, during);
}
