// The logo drawing: where the picture lands in the target rectangle, that it is
// scaled smoothly and blended over what is there, and that bad files draw nothing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/common/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ImageOperation.h"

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
