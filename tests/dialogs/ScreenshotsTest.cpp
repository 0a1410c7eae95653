// Pictures of every window and box of the installer in the system's language, for a
// person to look at ('make screenshots'): screenshots/*-LANG.png in this build folder.
// Each picture is taken once its window shows; a window that does not show fails.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "tests/common/TempDir.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

// ExpectedLanguage 0 gives zh_CN and 2 gives zh_TW; any other value, 1 included, gives en, so the
// about box is saved as screenshots/about-en.png.
const wchar_t* LanguageTag()
{
    int32_t nLanguage = ExpectedLanguage();
    return nLanguage == 0 ? L"zh_CN" : nLanguage == 2 ? L"zh_TW" : L"en";
}

// Saves the screen as screenshots/NAME-LANG.png once hWnd has painted.
void Shoot(HWND hWnd, const wchar_t* pszName, DWORD dwPaintMs = 700)
{
    // An ASSERT here returns only from Shoot, not from the calling test, which then goes on with
    // its next steps.
    ASSERT_NE(hWnd, nullptr) << "no window for " << Narrow(pszName);
    CreateDirectoryW(L"screenshots", nullptr);
    std::wstring strPath = std::wstring(L"screenshots\\") + pszName + L"-" + LanguageTag() + L".png";
    // Deleted first so a failed save cannot leave a picture from an earlier run that passes the
    // size check below.
    DeleteFileW(strPath.c_str());
    // The predicate never holds, so this just waits the whole dwPaintMs.
    guidriver::WaitUntil([] { return false; }, dwPaintMs);  // let it paint
    EXPECT_TRUE(guidriver::SaveScreenshot(strPath.c_str())) << Narrow(strPath);
    // More than 1000 bytes rules out an empty or nearly empty file.
    EXPECT_GT(ReadBytes(strPath).size(), 1000u) << Narrow(strPath);
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both products are removed before and after every test, so no test starts with an
        // installation or leaves one behind.
        RemoveInstallation(kSample);
        RemoveInstallation(kBig);
    }
    void TearDown() override
    {
        RemoveInstallation(kSample);
        RemoveInstallation(kBig);
    }
    CLanguageTexts _texts{ExpectedLanguage()};
};

TEST_F(Screenshots, LanguageDialogAndSplash)
{
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"shown"), L""));
    HWND hLang = WaitForDialog(setup.Pid(), _texts[L"IDS_UI_TITLE_SELECT_LANG"], 60000);
    // Taken at once while the splash still shows, then again on the same window after the splash
    // has gone.
    Shoot(hLang, L"language-splash");
    // The splash goes after its time.
    Sleep(3500);
    Shoot(hLang, L"language");
    PostCommand(hLang, IDCANCEL);
    EXPECT_TRUE(setup.Wait(60000));
}

TEST_F(Screenshots, InstallReadyAboutWorkingDone)
{
    // Built before setup starts, since its constructor skips every record already in the ring and
    // would otherwise skip the extraction record awaited below.
    CTrace trace;
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"big"), L""));
    // An empty caption accepts the first visible dialog of the process, whatever its title.
    HWND hMain = WaitForDialog(setup.Pid(), L"", 120000);
    Shoot(hMain, L"install-ready");

    HWND hAbout = OpenAboutBox(setup.Pid(), hMain, 30000);
    Shoot(hAbout, L"about");
    PostCommand(hAbout, IDOK);
    guidriver::WaitForWindowGone(hAbout, 30000);

    PostCommand(hMain, IDC_BTN_INSTALL);
    ASSERT_TRUE(trace.WaitFor(setup.Pid(), "CPackageParser::ExtractFile()->Extract file: ", 120000));
    // Taken as soon as extraction is traced, with only 100 ms to paint, to catch the dialog while
    // it works.
    Shoot(hMain, L"install-working", 100);
    ASSERT_TRUE(guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 600000));
    Shoot(hMain, L"install-done");
    guidriver::CloseWindow(hMain);
    EXPECT_TRUE(setup.Wait(60000));
}

TEST_F(Screenshots, UninstallReady)
{
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L"/UNINSTALL"));
    HWND hMain = WaitForDialog(setup.Pid(), _texts[L"IDS_MAIN_UI_UNINSTALL_TITLE"], 60000);
    Shoot(hMain, L"uninstall-ready");
    PostCommand(hMain, IDC_BTN_CANCEL);
    EXPECT_TRUE(setup.Wait(60000));
}

TEST_F(Screenshots, SecondInstanceNotice)
{
    CSetupProcess first;
    ASSERT_TRUE(first.Start(SetupOf(L"quiet"), L""));
    // The first must show its dialog before the second starts, so that the second meets a running
    // instance.
    HWND hFirst = WaitForDialog(first.Pid(), _texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    ASSERT_NE(hFirst, nullptr);
    CSetupProcess second;
    ASSERT_TRUE(second.Start(SetupOf(L"quiet"), L""));
    HWND hBox = WaitForDialog(second.Pid(), _texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    Shoot(hBox, L"box-instance-existed");
    PostCommand(hBox, IDOK);
    EXPECT_TRUE(second.Wait(60000));
    PostCommand(hFirst, IDC_BTN_CANCEL);
    EXPECT_TRUE(first.Wait(60000));
}

// Needs the installed-version check of the engine.
TEST_F(Screenshots, VersionBoxes)
{
    const struct {
        const wchar_t* pszVersion;
        const wchar_t* pszName;
        int nButton;
    } cases[] = {
        {L"9.0.0.0", L"box-newer-version", IDOK},
        {L"1.0.0.1", L"box-equal-version", IDNO},
    };
    // Each case writes an uninstall entry of that version, with language 1, before starting setup.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteUninstallEntry(kSample, c.pszVersion, 1));
        CSetupProcess setup;
        ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L""));
        HWND hBox = WaitForDialog(setup.Pid(), _texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
        // A dialog with the Install button means setup went on to its main dialog instead of
        // showing a version notice.
        if (hBox && guidriver::HasControl(hBox, IDC_BTN_INSTALL)) {
            ADD_FAILURE() << "no notice: the installation went on to its dialog";
            PostCommand(hBox, IDC_BTN_CANCEL);
            setup.Wait(60000);
            continue;
        }
        Shoot(hBox, c.pszName);
        // A null box fails only inside Shoot and does not end the loop, hence this check before
        // posting.
        if (hBox)
            PostCommand(hBox, c.nButton);
        EXPECT_TRUE(setup.Wait(60000));
    }
}

TEST_F(Screenshots, SilentBalloon)
{
    CTrace trace;
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L"/SILENT"));
    ASSERT_TRUE(trace.WaitFor(setup.Pid(), "CVantorDlg::RunInstall()->Tray icon: ", 300000));
    // Shoot checks the handle only for null and saves the whole screen, so the desktop window just
    // satisfies that check.
    Shoot(GetDesktopWindow(), L"silent-balloon");
    EXPECT_TRUE(setup.Wait(60000));
}

}  // namespace
