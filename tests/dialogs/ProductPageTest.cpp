// The product's web page opens when the window goes after a successful installation,
// and only then. The browser is a stand-in registered in its place for the test.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "ui/ResourceIds.h"
#include "engine/PackageExecutor.h"
#include "tests/common/BrowserAppPath.h"
#include "tests/common/TempDir.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

#ifndef VANTOR_DIALOGS_BROWSER
#error "the build names the browser stand-in"
#endif

using namespace dialogs;

namespace {

// The stand-in in the browser's place: a copy named iexplore.exe that App Paths names
// as the browser for the life of the object, and the file it writes.
class CBrowserStandIn {
public:
    CBrowserStandIn()
        : _strRecord(_dir / L"browser.txt"),
          _strBrowser(_dir / L"iexplore.exe"),
          _bCopied(CopyFileW(HostPath(VANTOR_DIALOGS_BROWSER).c_str(), _strBrowser.c_str(), FALSE) != FALSE),
          _appPath(_strBrowser)
    {
        SetEnvironmentVariableW(L"VANTOR_BROWSER_RECORD", _strRecord.c_str());
        EXPECT_TRUE(_bCopied && _appPath.Ready()) << "the stand-in is not in place";
    }
    ~CBrowserStandIn() { SetEnvironmentVariableW(L"VANTOR_BROWSER_RECORD", nullptr); }
    // What the stand-in was started with, one line per start.
    std::string Record() const { return ReadBytes(_strRecord); }

private:
    CTempDir _dir;
    std::wstring _strRecord;
    std::wstring _strBrowser;
    bool _bCopied;
    CBrowserAppPath _appPath;
};

class ProductPage : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kSample); }
    void TearDown() override
    {
        DeleteFileW(InstallFolder(kSample).c_str());
        RemoveInstallation(kSample);
    }
};

// Installs with the "url" Setup.exe, ends the dialog with its Finish or close, and gives
// the tip it showed at the end.
// The result text once it reads the text of pszExpectedKey (or what it reads after 10 s).
std::wstring InstallAndEnd(bool bFinish, const wchar_t* pszExpectedKey)
{
    CLanguageTexts texts(ExpectedLanguage());
    CSetupProcess setup;
    EXPECT_TRUE(setup.Start(SetupOf(L"url"), L""));
    HWND hMain = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    if (!hMain) {
        ADD_FAILURE() << "no main dialog";
        return L"";
    }
    PostCommand(hMain, IDC_BTN_INSTALL);
    EXPECT_TRUE(guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 180000));
    std::wstring strTip = guidriver::WaitForControlText(hMain, IDC_STATIC_TIP, texts[pszExpectedKey], 10000);
    if (bFinish)
        guidriver::PressButton(hMain, IDC_BTN_FINISH);
    else
        guidriver::CloseWindow(hMain);
    EXPECT_TRUE(setup.Wait(60000)) << "Setup.exe did not end";
    return strTip;
}

// Without this the cases below could pass without proving anything: the engine's own
// open of the browser reaches the stand-in.
TEST_F(ProductPage, StandInReceivesTheBrowserOpen)
{
    CBrowserStandIn browser;
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.OpenUrl(L"https://vantor-control.example/"), 1);
    EXPECT_TRUE(guidriver::WaitUntil([&] { return browser.Record().find("vantor-control") != std::string::npos; },
                                     30000))
        << "the browser saw: " << browser.Record();
}

TEST_F(ProductPage, OpensAfterASuccessfulInstallation)
{
    CLanguageTexts texts(ExpectedLanguage());
    CBrowserStandIn browser;
    EXPECT_EQ(InstallAndEnd(true, L"IDS_INSTALL_OK"), texts[L"IDS_INSTALL_OK"]);
    // Needs the process control of the engine.
    bool bOpened = guidriver::WaitUntil(
        [&] { return browser.Record().find(Ansi(texts[L"IDS_URL"])) != std::string::npos; }, 30000);
    EXPECT_TRUE(bOpened) << "the page was not opened; the browser saw: " << browser.Record();
}

TEST_F(ProductPage, StaysClosedAfterAFailedInstallation)
{
    CLanguageTexts texts(ExpectedLanguage());
    CBrowserStandIn browser;
    // A file where the product's folder belongs: no file of it can be put in place.
    ASSERT_TRUE(WriteBytes(InstallFolder(kSample), "in the way"));
    EXPECT_EQ(InstallAndEnd(false, L"IDS_INSTALL_FAILED"), texts[L"IDS_INSTALL_FAILED"]);
    Sleep(3000);  // time for a browser that was started anyway
    EXPECT_EQ(browser.Record(), "");
}

}  // namespace
