// The uninstaller Setup.exe installs is the small one it carries, not a copy of
// itself: byte for byte the embedded one, written beside its place and renamed in, so a
// leftover of a killed run changes nothing. It removes the product through its
// temporary copy like before, and started under another name it refuses to install.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "package/UninstallerImage.h"
#include "tests/common/TempDir.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"
#include "util/Utils.h"

using namespace dialogs;

namespace {

const char kRefused[] = "CVantorApp::InitInstance()->This is an uninstaller; it does not install.";
const size_t kMaxUninstaller = 3 * 1024 * 1024;

// The uninstaller a Setup.exe carries; empty when none.
std::string EmbeddedUninstaller(const std::wstring& strSetup)
{
    std::string strImage;
    HMODULE hSetup = LoadLibraryExW(strSetup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const void* pData = nullptr;
    DWORD dwSize = 0;
    if (hSetup && FindUninstallerImage(hSetup, pData, dwSize))
        strImage.assign(static_cast<const char*>(pData), dwSize);
    if (hSetup)
        FreeLibrary(hSetup);
    return strImage;
}

void InstallSilently(const wchar_t* pszVariant)
{
    CSetupProcess setup;
    ASSERT_TRUE(setup.Start(SetupOf(pszVariant), L"/SILENT"));
    ASSERT_TRUE(setup.Wait(600000)) << "the silent installation did not end";
    ASSERT_EQ(setup.ExitCode(), kExitSuccess);
}

// Removes the product through Uninstall.exe: it starts its copy, whose uninstall
// dialog is driven to its end.
void RemoveThrough(const std::wstring& strUninstaller)
{
    CTrace trace;
    CSetupProcess launcher;
    ASSERT_TRUE(launcher.Start(strUninstaller, L""));
    ASSERT_TRUE(launcher.Wait(60000)) << "Uninstall.exe did not end after starting its copy";
    EXPECT_EQ(launcher.ExitCode(), kExitSuccess);
    trace.Poll();
    EXPECT_EQ(trace.Find(launcher.Pid(), "CVantorApp::InitInstance()->Installation mode: "), "2.");

    const DWORD dwCopy = trace.WaitForProcessStartingWith(kCopyMode, 60000);
    ASSERT_NE(dwCopy, 0u) << "the copy did not start in mode 3";
    DWORD dwExit = 0xFFFFFFFF;
    const std::string strFailure = RemoveThroughCopyDialog(dwCopy, dwExit);
    ASSERT_EQ(strFailure, "");
    EXPECT_EQ(dwExit, kExitSuccess);
}

class SmallUninstaller : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kBig); }
    void TearDown() override { RemoveInstallation(kBig); }
};

// A product of 60 MB: the installed uninstaller is the small one Setup.exe carries. A
// leftover of its temporary name (a run killed while writing it) is written over by
// the next run, a newer installed uninstaller is kept, and the uninstaller removes
// every file.
TEST_F(SmallUninstaller, IsTheEmbeddedOneAndRemovesEverything)
{
    const std::string strEmbedded = EmbeddedUninstaller(SetupOf(L"big"));
    ASSERT_FALSE(strEmbedded.empty()) << "Setup.exe carries no uninstaller";
    EXPECT_LT(strEmbedded.size(), kMaxUninstaller);

    InstallSilently(L"big");
    if (HasFatalFailure())
        return;
    const std::wstring strUninstaller = InstallFolder(kBig) + L"\\Uninstall.exe";
    const std::wstring strLeftover = strUninstaller + L".new";
    EXPECT_TRUE(ReadBytes(strUninstaller) == strEmbedded) << "Uninstall.exe is not the embedded uninstaller";
    EXPECT_FALSE(FileExists(strLeftover));

    // What a run killed while writing the uninstaller leaves; the installed one is whole.
    ASSERT_TRUE(WriteBytes(strLeftover, strEmbedded.substr(0, strEmbedded.size() / 3)));
    SetFileAttributesW(strLeftover.c_str(), FILE_ATTRIBUTE_READONLY);
    InstallSilently(L"big");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(ReadBytes(strUninstaller) == strEmbedded) << "Uninstall.exe is not the embedded uninstaller";
    EXPECT_FALSE(FileExists(strLeftover)) << "the temporary uninstaller is left";

    // A newer installed uninstaller stays, as under the copy's version rule.
    const std::string strNewer = ReadBytes(HostPath(VANTOR_DIALOGS_DIR) + L"\\dialogs_newer.dll");
    ASSERT_FALSE(strNewer.empty());
    ASSERT_TRUE(WriteBytes(strUninstaller, strNewer));
    InstallSilently(L"big");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(ReadBytes(strUninstaller) == strNewer) << "the newer uninstaller was replaced";
    EXPECT_FALSE(FileExists(strLeftover)) << "the temporary uninstaller is left";
    ASSERT_TRUE(WriteBytes(strUninstaller, strEmbedded));

    RemoveThrough(strUninstaller);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(IsEmptyDirectory((InstallFolder(kBig) + L"\\").c_str()), 1) << "a file of the product is still there";
    EXPECT_FALSE(UninstallEntryExists(kBig)) << "the uninstall entry is still there";
}

// Renamed to Setup.exe and started without /UNINSTALL, the uninstaller says what it is
// (silent: only in the trace), ends with 1603 and installs nothing.
TEST(UninstallerUnderAnotherName, RefusesToInstall)
{
    RemoveInstallation(kSample);
    CTempDir downloads;
    const std::wstring strSetup = downloads / L"Setup.exe";
    const std::string strEmbedded = EmbeddedUninstaller(SetupOf(L"quiet"));
    ASSERT_FALSE(strEmbedded.empty()) << "Setup.exe carries no uninstaller";
    ASSERT_TRUE(WriteBytes(strSetup, strEmbedded));

    for (const wchar_t* pszArgs : {L"/SILENT", L""}) {
        SCOPED_TRACE(Narrow(pszArgs));
        const bool bSilent = *pszArgs != 0;
        CTrace trace;
        CSetupProcess setup;
        ASSERT_TRUE(setup.Start(strSetup, pszArgs, downloads.Path()));
        if (!bSilent) {
            HWND hBox = WaitForDialog(setup.Pid(), L"", 60000);
            ASSERT_NE(hBox, nullptr) << "no message box";
            EXPECT_EQ(MessageBoxText(hBox), L"This is the uninstaller of an installed product; it cannot install.");
            PostCommand(hBox, IDOK);
        }
        bool bShown = false;
        ASSERT_TRUE(guidriver::WaitUntil(
            [&] {
                bShown |= bSilent && HasVisibleArea(setup.Pid());
                return setup.HasEnded();
            },
            60000))
            << "the uninstaller did not end";
        EXPECT_FALSE(bShown) << "a silent run showed a window";
        EXPECT_EQ(setup.ExitCode(), kExitFailed);
        trace.Poll();
        EXPECT_NE(trace.Find(setup.Pid(), kRefused), "<none>");
        EXPECT_EQ(trace.Find(setup.Pid(), "CPackageParser::Initialize()"), "<none>") << "it unpacked its package";
        EXPECT_FALSE(FileExists(InstallFolder(kSample)));
        EXPECT_FALSE(UninstallEntryExists(kSample));
    }
    EXPECT_TRUE(FileExists(strSetup));
}

}  // namespace
