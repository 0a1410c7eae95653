// Cancel while files are being put in place: the dialog waits for the worker, so the
// process never ends between parking an old file and renaming the new one. Every
// destination is then either the old file or the new one, none is missing, and the
// run tells the deployment tool it was cancelled. A cancel before the first file
// changes nothing; one that comes after the file step, or during a removal, changes
// nothing of the run, and the code says how it ended.
#include <gtest/gtest.h>

#include <iostream>

#include "ui/ResourceIds.h"
#include "tests/common/TempDir.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

const int kFileCount = 120;

std::wstring DataFile(int i)
{
    wchar_t szName[32];
    swprintf(szName, 32, L"\\Data\\file_%03d.bin", i);
    return InstallFolder(kBig) + szName;
}

std::string Tag(const char* pszAge, int i)
{
    char szTag[16];
    snprintf(szTag, sizeof(szTag), "%s-%03d", pszAge, i);
    return szTag;
}

// Starts the big product's Setup.exe and presses Install in its main dialog; null when
// no dialog showed.
HWND StartInstalling(CSetupProcess& setup)
{
    if (!setup.Start(SetupOf(L"big"), L""))
        return nullptr;
    HWND hMain = WaitForDialog(setup.Pid(), L"", 120000);
    if (hMain)
        PostCommand(hMain, IDC_BTN_INSTALL);
    return hMain;
}

class CancelDuringWork : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kBig); }
    void TearDown() override { RemoveInstallation(kBig); }
};

TEST_F(CancelDuringWork, EndsCleanlyWithEveryFileOldOrNew)
{
    const struct {
        const char* pszHow;
        void (*pfnEnd)(HWND hDlg);
    } cases[] = {
        {"Cancel", [](HWND hDlg) { PostCommand(hDlg, IDC_BTN_CANCEL); }},
        {"closing the window", [](HWND hDlg) { guidriver::CloseWindow(hDlg); }},
    };
    CLanguageTexts texts(ExpectedLanguage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszHow);
        RemoveInstallation(kBig);
        // An older installation of every file.
        CreateDirectoryW(InstallFolder(kBig).c_str(), nullptr);
        CreateDirectoryW((InstallFolder(kBig) + L"\\Data").c_str(), nullptr);
        for (int i = 0; i < kFileCount; ++i)
            ASSERT_TRUE(WriteBytes(DataFile(i), Tag("old", i)));

        CTrace trace;
        CSetupProcess setup;
        HWND hMain = StartInstalling(setup);
        ASSERT_NE(hMain, nullptr) << "no main dialog";
        ASSERT_TRUE(trace.WaitFor(setup.Pid(), "CPackageParser::ExtractFile()->Extract file: ", 120000))
            << "the deployment did not start";
        c.pfnEnd(hMain);

        ASSERT_TRUE(setup.Wait(600000)) << "Setup.exe did not end";
        trace.Poll();
        EXPECT_EQ(setup.ExitCode(), kExitCancelled);
        EXPECT_NE(trace.Find(setup.Pid(), "CVantorDlg::RequestEnd()->The worker is running"), "<none>")
            << "the end did not come while the worker ran";
        EXPECT_NE(trace.Find(setup.Pid(), "CVantorDlg::JoinWorker()->The worker has ended"), "<none>");

        int nOld = 0, nNew = 0;
        for (int i = 0; i < kFileCount; ++i) {
            std::string strHead = ReadBytes(DataFile(i)).substr(0, 7);
            if (strHead == Tag("old", i))
                ++nOld;
            else if (strHead == Tag("new", i))
                ++nNew;
            else
                ADD_FAILURE() << Narrow(DataFile(i)) << " is neither the old nor the new file: '" << strHead << "'";
        }
        EXPECT_EQ(nOld + nNew, kFileCount);
        // Files were placed: the entry is written, so that they can be removed.
        EXPECT_TRUE(UninstallEntryExists(kBig)) << "no entry for the files that were placed";
        // No temporary or parked file is left beside them.
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((InstallFolder(kBig) + L"\\Data\\*.ovf").c_str(), &fd);
        EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << "a leftover: " << Narrow(fd.cFileName);
        if (hFind != INVALID_HANDLE_VALUE)
            FindClose(hFind);
    }
}

// Install and Cancel at once: the worker has started, but no file is placed yet.
TEST_F(CancelDuringWork, CancelBeforeTheFirstFileChangesNothing)
{
    CTrace trace;
    CSetupProcess setup;
    HWND hMain = StartInstalling(setup);
    ASSERT_NE(hMain, nullptr) << "no main dialog";
    PostCommand(hMain, IDC_BTN_CANCEL);
    ASSERT_TRUE(setup.Wait(600000)) << "Setup.exe did not end";
    trace.Poll();
    ASSERT_NE(trace.Find(setup.Pid(), "CVantorDlg::RequestEnd()->The worker is running"), "<none>")
        << "the cancel did not come while the worker ran";
    EXPECT_EQ(setup.ExitCode(), kExitCancelled);
    EXPECT_NE(trace.Find(setup.Pid(), "CPackageExecutor::Install()->Cancelled before the first file"), "<none>");
    EXPECT_FALSE(UninstallEntryExists(kBig)) << "an entry was written";
    EXPECT_FALSE(ShortcutFolderExists(kBig)) << "shortcuts were made";
    EXPECT_FALSE(FileExists(InstallFolder(kBig) + L"\\Uninstall.exe"));
    EXPECT_FALSE(FileExists(DataFile(0)));
}

// Cancel after the file step has finished: the installation is complete, and says so.
TEST_F(CancelDuringWork, CancelAfterTheFileStepKeepsTheInstallation)
{
    CTrace trace;
    CSetupProcess setup;
    HWND hMain = StartInstalling(setup);
    ASSERT_NE(hMain, nullptr) << "no main dialog";
    ASSERT_TRUE(trace.WaitFor(setup.Pid(), "CPackageExecutor::Install()->SetShortcut", 600000))
        << "the file step did not end";
    PostCommand(hMain, IDC_BTN_CANCEL);
    ASSERT_TRUE(setup.Wait(600000)) << "Setup.exe did not end";
    trace.Poll();
    EXPECT_EQ(setup.ExitCode(), kExitSuccess);
    // Mostly the worker is still at its last steps when the cancel comes; otherwise the
    // dialog is done already and ends as any other.
    std::cout << "The cancel came "
              << (trace.Find(setup.Pid(), "CVantorDlg::RequestEnd()->The worker is running") != "<none>"
                      ? "while the worker ran."
                      : "after the worker had ended.")
              << std::endl;
    EXPECT_TRUE(UninstallEntryExists(kBig));
    EXPECT_TRUE(ShortcutFolderExists(kBig));
    for (int i = 0; i < kFileCount; ++i)
        EXPECT_EQ(ReadBytes(DataFile(i)).substr(0, 7), Tag("new", i));
}

// Cancel during a removal: the removal runs to its end, then shows its result and
// Finish, and the code is the removal's.
TEST_F(CancelDuringWork, RemovalRunsToItsEndAndShowsItsResult)
{
    CTrace trace;
    CSetupProcess installation;
    ASSERT_TRUE(installation.Start(SetupOf(L"big"), L"/QUIET"));
    ASSERT_TRUE(installation.Wait(600000));
    ASSERT_EQ(installation.ExitCode(), kExitSuccess);
    CLanguageTexts texts(ExpectedLanguage());

    CSetupProcess removal;
    ASSERT_TRUE(removal.Start(SetupOf(L"big"), L"/UNINSTALL"));
    HWND hMain = WaitForDialog(removal.Pid(), L"", 120000);
    ASSERT_NE(hMain, nullptr) << "no uninstall dialog";
    ASSERT_TRUE(guidriver::IsControlVisible(hMain, IDC_BTN_UNINSTALL));
    PostCommand(hMain, IDC_BTN_UNINSTALL);
    PostCommand(hMain, IDC_BTN_CANCEL);
    ASSERT_TRUE(guidriver::WaitUntil(
        [&] { return removal.HasEnded() || guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 600000));
    ASSERT_FALSE(removal.HasEnded()) << "the removal ended without showing its result";
    // The sample's text, with the big product's name.
    std::wstring strDone = texts[L"IDS_UNINSTALL_OK"];
    const std::wstring strName = L"QuillAssist";
    if (strDone.find(strName) != std::wstring::npos)
        strDone.replace(strDone.find(strName), strName.size(), L"QuillBig");
    EXPECT_EQ(guidriver::WaitForControlText(hMain, IDC_STATIC_TIP, strDone, 10000), strDone);
    trace.Poll();
    EXPECT_NE(trace.Find(removal.Pid(), "CVantorDlg::RequestEnd()->The removal runs to its end"), "<none>");
    guidriver::PressButton(hMain, IDC_BTN_FINISH);
    ASSERT_TRUE(removal.Wait(60000));
    EXPECT_EQ(removal.ExitCode(), kExitSuccess);
    EXPECT_FALSE(UninstallEntryExists(kBig));
    EXPECT_FALSE(FileExists(DataFile(0)));
}

}  // namespace
