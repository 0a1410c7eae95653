// Silent installations, which nobody watches: no visible window, a balloon with the
// result, and an exit code that tells the deployment tool what happened. And the
// version gate in front of an installation.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/WorkAreaProbe.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

// A silent run to its end. Fails the test when a window with an area showed meanwhile.
DWORD RunSilent(CTrace& trace, DWORD* pdwPid = nullptr)
{
    CSetupProcess setup;
    if (!setup.Start(SetupOf(L"quiet"), L"/SILENT")) {
        ADD_FAILURE() << "Setup.exe did not start";
        return 0xFFFFFFFF;
    }
    if (pdwPid)
        *pdwPid = setup.Pid();
    bool bShown = false;
    bool bMapped = false;
    bool bEnded = guidriver::WaitUntil(
        [&] {
            bShown |= HasVisibleArea(setup.Pid());
            bMapped |= HasVisibleWindow(setup.Pid());
            trace.Poll();
            return setup.HasEnded();
        },
        300000);
    EXPECT_TRUE(bEnded) << "a silent run did not end";
    EXPECT_FALSE(bShown) << "a silent run showed a window";
    // Not even without an area: taking a shown window down again made every silent
    // run wait seconds for a window manager under an X server that has none.
    EXPECT_FALSE(bMapped) << "a silent run made its window visible";
    trace.Poll();
    return bEnded ? setup.ExitCode() : 0xFFFFFFFF;
}

// The pending renames as they were before a test, put back after it.
class CPendingRenamesKept {
public:
    CPendingRenamesKept()
    {
        _bHad = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &_hKey) == ERROR_SUCCESS &&
                RegQueryValueExW(_hKey, kValue, nullptr, nullptr, nullptr, &_dwSize) == ERROR_SUCCESS;
        if (_bHad) {
            _data.resize(_dwSize);
            RegQueryValueExW(_hKey, kValue, nullptr, nullptr, _data.data(), &_dwSize);
        }
        if (_hKey)
            RegCloseKey(_hKey);
    }
    ~CPendingRenamesKept()
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &hKey) != ERROR_SUCCESS)
            return;
        if (_bHad)
            RegSetValueExW(hKey, kValue, 0, REG_MULTI_SZ, _data.data(), _dwSize);
        else
            RegDeleteValueW(hKey, kValue);
        RegCloseKey(hKey);
    }

private:
    static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";
    HKEY _hKey = nullptr;
    bool _bHad = false;
    DWORD _dwSize = 0;
    std::vector<BYTE> _data;
};

// The records of a run that tell what went wrong.
std::string FailureRecords(const CTrace& trace, DWORD dwPid)
{
    std::string strRecords;
    for (const std::string& strMessage : trace.Messages(dwPid))
        if (strMessage.find("ailed") != std::string::npos || strMessage.find("not available") != std::string::npos)
            strRecords += strMessage + "\n";
    return strRecords;
}

class SilentInstall : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kSample); }
    void TearDown() override { RemoveInstallation(kSample); }
};

TEST_F(SilentInstall, NoWindowBalloonAndSuccess)
{
    CTrace trace;
    DWORD dwPid = 0;
    EXPECT_EQ(RunSilent(trace, &dwPid), kExitSuccess);
    EXPECT_TRUE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));
    EXPECT_TRUE(FileExists(InstallFolder(kSample) + L"\\Uninstall.exe"));
    // The balloon carries the result in the language of the run.
    std::string strBalloon = trace.Find(dwPid, "CVantorDlg::RunInstall()->Tray icon: ");
    ASSERT_NE(strBalloon, "<none>") << "no balloon was shown";
    CLanguageTexts texts(ExpectedLanguage());
    EXPECT_NE(strBalloon.find(Ansi(texts[L"IDS_INSTALL_OK"]).substr(0, 8)), std::string::npos) << strBalloon;
    // The worker ended before the window went, and its end ended the run.
    EXPECT_NE(trace.Find(dwPid, "CVantorDlg::JoinWorker()->The worker has ended, exit code 0."), "<none>");

    // It unpacked where only administrators can rename or delete, and left nothing there
    // nor in the user's temporary directory.
    std::string strDir =
        trace.Find(dwPid, "CPackageParser::CreateTempDirectoryPath()->Holding the working directory ");
    ASSERT_NE(strDir, "<none>");
    strDir = strDir.substr(0, strDir.rfind('.'));
    std::wstring strArea = workarea::ProtectedArea() + L"\\";
    EXPECT_EQ(_wcsnicmp(Wide(strDir).c_str(), strArea.c_str(), strArea.size()), 0) << strDir;
    EXPECT_FALSE(FileExists(Wide(strDir))) << strDir << " was left behind";
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::ProtectedArea(), true));
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::UserTemp()));
}

// A library of the product that is loaded cannot be replaced in place: the run moves
// it aside, deletes it at the next restart and says so with 3010.
TEST_F(SilentInstall, LoadedLibraryGivesRestartRequired)
{
    CTrace trace;
    ASSERT_EQ(RunSilent(trace), kExitSuccess);
    CPendingRenamesKept pendingKept;
    std::wstring strHeld = InstallFolder(kSample) + L"\\DataCollector.dll";
    std::vector<std::wstring> pendingBefore = CPendingRenames::Paths();
    HMODULE hHeld = LoadLibraryW(strHeld.c_str());
    ASSERT_NE(hHeld, nullptr) << "error " << GetLastError();
    DWORD dwPid = 0;
    DWORD dwExit = RunSilent(trace, &dwPid);
    FreeLibrary(hHeld);
    EXPECT_EQ(dwExit, kExitReboot) << FailureRecords(trace, dwPid);

    EXPECT_GT(CPendingRenames::Paths().size(), pendingBefore.size()) << "nothing was scheduled for the restart";
}

TEST_F(SilentInstall, EqualVersionInstallsAgainWithoutAsking)
{
    CTrace trace;
    ASSERT_EQ(RunSilent(trace), kExitSuccess);
    DWORD dwPid = 0;
    EXPECT_EQ(RunSilent(trace, &dwPid), kExitSuccess);
    // Needs the installed-version check of the engine.
    EXPECT_EQ(trace.Find(dwPid, "CVantorApp::InitInstance()->Installed state: "), "2.")
        << "the second run did not find the first installation";
    EXPECT_EQ(trace.Count(dwPid, "CVantorDlg::InstallThreadProc()->Worker started"), 1);
}

TEST_F(SilentInstall, NewerInstalledVersionEndsWithoutShowingAnything)
{
    ASSERT_TRUE(WriteUninstallEntry(kSample, L"9.0.0.0", 1));
    CTrace trace;
    DWORD dwPid = 0;
    // Needs the installed-version check of the engine.
    EXPECT_EQ(RunSilent(trace, &dwPid), kExitNewer);
    EXPECT_EQ(trace.Find(dwPid, "CVantorApp::InitInstance()->Installed state: "), "4.");
    EXPECT_EQ(trace.Count(dwPid, "CVantorDlg::InstallThreadProc()->Worker started"), 0);
    EXPECT_FALSE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));
}

// Shown, the gate asks or tells in the installer's language.
TEST_F(SilentInstall, ShownVersionGateAsksAndTells)
{
    CLanguageTexts texts(ExpectedLanguage());
    const struct {
        const wchar_t* pszVersion;
        const wchar_t* pszTextKey;
        int nButton;
        DWORD dwExit;
    } cases[] = {
        {L"9.0.0.0", L"IDS_HIGHER_VERSION_INSTALLED", IDOK, kExitNewer},
        {L"1.0.0.1", L"IDS_EQUAL_VERSION_INSTALLED", IDNO, kExitCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.pszVersion));
        ASSERT_TRUE(WriteUninstallEntry(kSample, c.pszVersion, 1));
        CSetupProcess setup;
        ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L""));
        HWND hBox = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
        ASSERT_NE(hBox, nullptr) << "no window";
        if (guidriver::HasControl(hBox, IDC_BTN_INSTALL)) {
            // Needs the installed-version check of the engine.
            ADD_FAILURE() << "no notice: the installation went on to its dialog";
            PostCommand(hBox, IDC_BTN_CANCEL);
            setup.Wait(60000);
            continue;
        }
        EXPECT_EQ(MessageBoxText(hBox), texts[c.pszTextKey]);
        EXPECT_EQ(guidriver::GetControlText(hBox, c.nButton), texts[c.nButton == IDOK ? L"IDS_OK" : L"IDS_CANCEL"]);
        PostCommand(hBox, c.nButton);
        ASSERT_TRUE(setup.Wait(60000));
        EXPECT_EQ(setup.ExitCode(), c.dwExit);
        EXPECT_FALSE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));
    }
}

}  // namespace
