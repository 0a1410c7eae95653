// Uninstalling: the installed Uninstall.exe starts a temporary copy with /UNINSTALL,
// which removes the product in the language of its installation and deletes its own
// file once it has ended. A Setup.exe given /UNINSTALL elsewhere is the user's file
// and stays.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/TempDir.h"
#include "tests/common/WorkAreaProbe.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"
#include "util/Utils.h"

using namespace dialogs;

namespace {


class Uninstall : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kSample); }
    void TearDown() override { RemoveInstallation(kSample); }
};

// A shown installation in the language at list position nPosition of the language dialog.
void InstallIn(int nPosition)
{
    CLanguageTexts texts(kLanguageAtPosition[nPosition]);
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(L"shown"), L""));
    HWND hLang = WaitForDialog(setup.Pid(), L"", 60000);
    ASSERT_NE(hLang, nullptr);
    ChooseListEntry(hLang, IDC_COMBO_LANG, nPosition);
    PostCommand(hLang, IDOK);
    // The language dialog's caption is the main dialog's in some languages.
    ASSERT_TRUE(guidriver::WaitForWindowGone(hLang, 30000));
    HWND hMain = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
    ASSERT_NE(hMain, nullptr) << "no main dialog in the chosen language";
    PostCommand(hMain, IDC_BTN_INSTALL);
    ASSERT_TRUE(guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 180000));
    // Closed, not finished: the tool is not started.
    guidriver::CloseWindow(hMain);
    ASSERT_TRUE(setup.Wait(60000));
}

TEST_F(Uninstall, InstalledUninstallerRemovesEverythingInTheRecordedLanguage)
{
    // Another language than the system's, so that the recorded one shows.
    int nPosition = (ExpectedLanguage() == 0 ? 0 : ExpectedLanguage() == 2 ? 2 : 1);
    nPosition = (nPosition + 2) % 3;
    InstallIn(nPosition);
    if (HasFatalFailure())
        return;
    std::wstring strUninstaller = InstallFolder(kSample) + L"\\Uninstall.exe";
    ASSERT_TRUE(FileExists(strUninstaller));
    CLanguageTexts texts(kLanguageAtPosition[nPosition]);

    const std::vector<CPendingRenames::Op> pendingBefore = CPendingRenames::Read();
    CTrace trace;
    CSetupProcess launcher;
    ASSERT_TRUE(launcher.Start(strUninstaller, L""));
    ASSERT_TRUE(launcher.Wait(60000)) << "Uninstall.exe did not end after starting its copy";
    EXPECT_EQ(launcher.ExitCode(), kExitSuccess);
    trace.Poll();
    EXPECT_EQ(trace.Find(launcher.Pid(), "CVantorApp::InitInstance()->Installation mode: "), "2.");
    std::string strCopy = trace.Find(launcher.Pid(), "CVantorApp::RunUninstallationCopy()->szCopyPath = ");
    EXPECT_NE(strCopy.find("\\Uinstallation_"), std::string::npos) << strCopy;
    // The copy runs elevated: it is made where only administrators can rename or delete.
    std::wstring strArea = workarea::ProtectedArea() + L"\\";
    EXPECT_EQ(_wcsnicmp(Wide(strCopy).c_str(), strArea.c_str(), strArea.size()), 0) << strCopy;

    const DWORD dwCopy = trace.WaitForProcessStartingWith(kCopyMode, 60000);
    ASSERT_NE(dwCopy, 0u) << "the copy did not start in mode 3";
    HANDLE hCopy = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwCopy);

    // Needs the registry step of the engine (the recorded language).
    HWND hMain = WaitForDialog(dwCopy, texts[L"IDS_MAIN_UI_UNINSTALL_TITLE"], 60000);
    if (!hMain) {
        ADD_FAILURE() << "no uninstall dialog titled " << Narrow(texts[L"IDS_MAIN_UI_UNINSTALL_TITLE"]);
        hMain = WaitForDialog(dwCopy, L"", 5000);
    }
    ASSERT_NE(hMain, nullptr);
    EXPECT_EQ(guidriver::GetControlText(hMain, IDC_STATIC_TIP), texts[L"IDS_WELCOME_UNINSTALL"]);
    EXPECT_TRUE(guidriver::IsControlVisible(hMain, IDC_BTN_UNINSTALL));
    EXPECT_FALSE(guidriver::IsControlVisible(hMain, IDC_BTN_INSTALL));
    PostCommand(hMain, IDC_BTN_UNINSTALL);
    bool bProgressShown = false;
    ASSERT_TRUE(guidriver::WaitUntil(
        [&] {
            bProgressShown |= guidriver::IsControlVisible(hMain, IDC_PROGRESS);
            return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH);
        },
        180000));
    EXPECT_FALSE(bProgressShown) << "an uninstallation showed the progress bar";
    // Needs the undeployment of the engine.
    EXPECT_EQ(guidriver::WaitForControlText(hMain, IDC_STATIC_TIP, texts[L"IDS_UNINSTALL_OK"], 10000),
              texts[L"IDS_UNINSTALL_OK"]);
    guidriver::PressButton(hMain, IDC_BTN_FINISH);
    ASSERT_TRUE(hCopy && WaitForSingleObject(hCopy, 60000) == WAIT_OBJECT_0) << "the copy did not end";
    DWORD dwExit = 0xFFFFFFFF;
    GetExitCodeProcess(hCopy, &dwExit);
    CloseHandle(hCopy);
    EXPECT_EQ(dwExit, kExitSuccess);
    trace.Poll();
    EXPECT_NE(trace.Find(dwCopy, "CVantorDlg::OnBtnFinish()->Nothing to start after an uninstallation."), "<none>");

    // Nothing of the product is left.
    EXPECT_FALSE(FileExists(InstallFolder(kSample))) << "the product's folder is still there";
    EXPECT_FALSE(UninstallEntryExists(kSample)) << "the uninstall entry is still there";
    // The copy's own file goes once it has ended, and nothing waits for a restart
    // (which deployment tools would report as a restart pending).
    std::wstring strCopyPath = Wide(strCopy);
    EXPECT_TRUE(guidriver::WaitUntil([&] { return !FileExists(strCopyPath); }, 20000))
        << strCopy << " is still there";
    DeleteFileW(strCopyPath.c_str());
    for (const std::wstring& strPath : CPendingRenames::NewDeletions(pendingBefore))
        ADD_FAILURE() << "left to the restart: " << Narrow(strPath);
    CPendingRenames::Write(pendingBefore);
    // Neither the copy's working directory nor anything else of ours is left, and the
    // user's temporary directory never held any of it.
    std::string strDir =
        trace.Find(dwCopy, "CPackageParser::CreateTempDirectoryPath()->Holding the working directory ");
    ASSERT_NE(strDir, "<none>");
    strDir = strDir.substr(0, strDir.rfind('.'));
    EXPECT_EQ(_wcsnicmp(Wide(strDir).c_str(), strArea.c_str(), strArea.size()), 0) << strDir;
    EXPECT_FALSE(FileExists(Wide(strDir))) << strDir << " was left behind";
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::ProtectedArea(), true));
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::UserTemp()));
}

// Regression: the uninstall mode deleted whatever file it ran from, so a Setup.exe
// started with /UNINSTALL from a downloads folder removed itself.
TEST_F(Uninstall, SetupWithTheSwitchElsewhereStaysInPlace)
{
    CTempDir downloads;
    std::wstring strSetup = downloads / L"Setup.exe";
    ASSERT_TRUE(CopyFileW(SetupOf(L"quiet").c_str(), strSetup.c_str(), FALSE));
    CLanguageTexts texts(ExpectedLanguage());

    CTrace trace;
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(strSetup, L"/UNINSTALL", downloads.Path()));
    HWND hMain = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_UNINSTALL_TITLE"], 60000);
    ASSERT_NE(hMain, nullptr) << "no uninstall dialog";
    PostCommand(hMain, IDC_BTN_CANCEL);
    ASSERT_TRUE(setup.Wait(60000));
    EXPECT_EQ(setup.ExitCode(), kExitCancelled);
    trace.Poll();
    EXPECT_NE(trace.Find(setup.Pid(), "Quit CVantorApp::SelfDelete(), "), "<none>");
    EXPECT_EQ(trace.Find(setup.Pid(), "CVantorApp::SelfDelete()->"), "<none>") << "a deleting shell was started";
    Sleep(3000);  // a shell, had one started, would have deleted it by now
    EXPECT_TRUE(FileExists(strSetup)) << "Setup.exe deleted itself";
}

}  // namespace
