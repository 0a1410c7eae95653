// Cancel while files are being put in place: the dialog waits for the worker, so the
// process never ends between parking an old file and renaming the new one. Every
// destination is then either the old file or the new one, none is missing, and the
// run tells the deployment tool it was cancelled.
#include <gtest/gtest.h>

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
        ASSERT_TRUE(setup.Start(SetupOf(L"big"), L""));
        HWND hMain = WaitForDialog(setup.Pid(), L"", 120000);
        ASSERT_NE(hMain, nullptr) << "no main dialog";
        PostCommand(hMain, IDC_BTN_INSTALL);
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
        // No temporary or parked file is left beside them.
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((InstallFolder(kBig) + L"\\Data\\*.ovf").c_str(), &fd);
        EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << "a leftover: " << Narrow(fd.cFileName);
        if (hFind != INVALID_HANDLE_VALUE)
            FindClose(hFind);
    }
}

}  // namespace
