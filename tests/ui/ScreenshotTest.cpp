// Pictures for a person to look at ('make screenshots'): a localised message box
// and the splash, saved under screenshots/ in the test's build folder.
#include <gtest/gtest.h>

#include <math.h>

#include "tests/common/TempDir.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/LocalizedMessageBox.h"
#include "ui/SplashWnd.h"

namespace {
// String source handed to the message box: key IDS_OK gets one fixed text and every other key gets
// the other. If the text and its terminator do not fit in nCapacity, nCapacity is set to 0 and the
// call fails.
bool ChineseTexts(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity)
{
    const wchar_t* pszText = wcscmp(pszKey, L"IDS_OK") == 0 ? L"确定" : L"取消";
    // The +1 counts the null that wcscpy writes. For example, a two-character text needs nCapacity
    // of at least 3.
    if (static_cast<int32_t>(wcslen(pszText)) + 1 > nCapacity) {
        nCapacity = 0;
        return false;
    }
    wcscpy(pszBuffer, pszText);
    return true;
}

bool FileHasData(const std::wstring& strPath)
{
    // A file that is missing, empty or only a few header bytes has 100 bytes or fewer, so it fails
    // this check.
    return ReadBytes(strPath).size() > 100;
}
}  // namespace

TEST(Screenshot, LocalizedMessageBox)
{
    // The previous source is kept and put back once RunWithDriver returns. Only EXPECT macros
    // follow, so the restore always runs.
    PFN_UI_STRING_SOURCE pfnSaved = SetLocalizedMessageBoxStringSource(ChineseTexts);
    std::wstring strPng = ScreenshotDir() + L"\\message-box.png";
    // Removes the picture from an earlier run, so FileHasData cannot pass on a stale file.
    DeleteFileW(strPng.c_str());
    bool bSaved = false;
    int nResult = 0;
    RunWithDriver(
        [&] {
            nResult = LocalizedMessageBox(nullptr, L"已安装相同版本的产品，是否重新安装？\nThe same version is installed.",
                                          L"Vantor 安装", MB_YESNO | MB_ICONINFORMATION);
        },
        [&] {
            // Runs on the driver thread. If the box never shows, it returns without pressing
            // anything. RunWithDriver then ends the stray box, and nResult and bSaved fail the
            // checks.
            HWND hBox = guidriver::WaitForTopWindow(L"#32770", L"Vantor 安装", 15000, GetCurrentProcessId());
            if (!hBox || !guidriver::WaitUntil([&] { return IsWindowVisible(hBox) != FALSE; }, 15000))
                return;
            Sleep(500);  // let it paint
            bSaved = guidriver::SaveScreenshot(strPng.c_str());
            // IDYES is the answer nResult is expected to carry.
            guidriver::PressButton(hBox, IDYES);
        });
    SetLocalizedMessageBoxStringSource(pfnSaved);
    EXPECT_EQ(IDYES, nResult);
    EXPECT_TRUE(bSaved);
    EXPECT_TRUE(FileHasData(strPng));
}

TEST(Screenshot, Splash)
{
    CTempDir dir;
    std::wstring strBitmap = dir / L"Splash.bmp";
    // A dark blue field with a lighter band and a frame: easy to spot on the screen.
    ASSERT_TRUE(WriteBmpFile(strBitmap, 400, 300, [](int x, int y) {
        // A frame 4 pixels wide around the 400 x 300 picture.
        if (x < 4 || y < 4 || x >= 396 || y >= 296)
            return Rgba{255, 200, 0, 255};
        // The band's centre swings between 110 and 190. At x = 0 the centre is 150, so rows 139 to
        // 161 are inside the band (|y - 150| < 12).
        double dWave = 150 + 40 * sin(x / 30.0);
        if (fabs(y - dWave) < 12)
            return Rgba{120, 200, 255, 255};
        // A vertical gradient: row 0 gives red 20 and green 40, and row 299 gives 69 and 99.
        return Rgba{static_cast<uint8_t>(20 + y / 6), static_cast<uint8_t>(40 + y / 5), 120, 255};
    }));
    std::wstring strPng = ScreenshotDir() + L"\\splash.png";
    DeleteFileW(strPng.c_str());

    CSplashWnd::EnableSplash(1);
    ASSERT_EQ(1, CSplashWnd::ShowSplash(60000, strBitmap.c_str(), nullptr));
    // The condition never holds, so this always waits the full 500 ms before the capture.
    guidriver::WaitUntil([] { return false; }, 500, true);  // paint
    EXPECT_TRUE(guidriver::SaveScreenshot(strPng.c_str()));
    CSplashWnd::HideSplash();
    EXPECT_TRUE(FileHasData(strPng));
}
