// Unattended runs, as deployment tools make them: /QUIET shows nothing at all (no
// window, no balloon, no message box) for an installation and a removal alike, runs at
// once, and the exit code tells what happened. The uninstall entry's
// QuietUninstallString removes the product that way, and no run leaves a restart
// operation behind that it does not need. Failed runs say so with 1603, shown or not.
#include <gtest/gtest.h>

#include "ui/ResourceIds.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/TempDir.h"
#include "tests/common/WorkAreaProbe.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"

using namespace dialogs;

namespace {

struct RunOutcome {
    DWORD dwExit = 0xFFFFFFFF;
    DWORD dwPid = 0;
    bool bWindow = false;  // a window of any process of the run was made visible
};

// A run of strProgram without anybody watching, to its end. Every process that writes
// the installer's trace meanwhile (the uninstaller's copy too) is watched for windows.
RunOutcome RunUnattended(CTrace& trace, const std::wstring& strProgram, const std::wstring& strArgs,
                         const std::wstring& strWorkingDir = L"")
{
    RunOutcome outcome;
    CSetupProcess setup;
    if (!setup.Start(strProgram, strArgs, strWorkingDir)) {
        ADD_FAILURE() << Narrow(strProgram) << " did not start";
        return outcome;
    }
    outcome.dwPid = setup.Pid();
    bool bEnded = guidriver::WaitUntil(
        [&] {
            trace.Poll();
            outcome.bWindow |= HasVisibleWindow(setup.Pid());
            for (DWORD dwPid : trace.Processes())
                outcome.bWindow |= HasVisibleWindow(dwPid);
            return setup.HasEnded();
        },
        300000);
    EXPECT_TRUE(bEnded) << Narrow(strProgram + L" " + strArgs) << " did not end";
    trace.Poll();
    if (bEnded)
        outcome.dwExit = setup.ExitCode();
    return outcome;
}

// The first part of a command line (quoted or up to the first blank) and the rest.
void SplitCommand(const std::wstring& strCommand, std::wstring& strProgram, std::wstring& strArgs)
{
    size_t nEnd = strCommand[0] == L'"' ? strCommand.find(L'"', 1) : strCommand.find(L' ');
    strProgram = strCommand[0] == L'"' ? strCommand.substr(1, nEnd - 1) : strCommand.substr(0, nEnd);
    strArgs = nEnd == std::wstring::npos || nEnd + 1 >= strCommand.size() ? L"" : strCommand.substr(nEnd + 1);
    if (!strArgs.empty() && strArgs[0] == L' ')
        strArgs = strArgs.substr(1);
}

// The restart operations that appeared since the snapshot, as DOS paths.
std::string NewRestartOperations(const std::vector<CPendingRenames::Op>& before)
{
    std::string strOps;
    for (const std::wstring& strPath : CPendingRenames::NewDeletions(before))
        strOps += Narrow(strPath) + "\n";
    for (const CPendingRenames::Op& op : CPendingRenames::Read()) {
        bool bOld = false;
        for (const CPendingRenames::Op& old : before)
            bOld |= !_wcsicmp(old.strSource.c_str(), op.strSource.c_str());
        if (!bOld && !op.strTarget.empty())
            strOps += Narrow(op.strSource) + " -> " + Narrow(op.strTarget) + "\n";
    }
    return strOps;
}

class QuietRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveInstallation(kSample);
        _pendingBefore = CPendingRenames::Read();
    }
    void TearDown() override
    {
        RemoveInstallation(kSample);
        // A test that failed may have left restart operations of its own.
        CPendingRenames::Write(_pendingBefore);
    }

    // A quiet installation of the sample, which must succeed.
    void InstallQuietly()
    {
        CTrace trace;
        RunOutcome run = RunUnattended(trace, SetupOf(L"quiet"), L"/QUIET");
        ASSERT_EQ(run.dwExit, kExitSuccess);
        ASSERT_TRUE(UninstallEntryExists(kSample));
    }

    // What a finished removal leaves: nothing of the product, nothing for the restart,
    // and, a few seconds later, nothing of ours in the work area.
    void ExpectRemovedCleanly()
    {
        EXPECT_FALSE(FileExists(InstallFolder(kSample))) << "the product's folder is still there";
        EXPECT_FALSE(UninstallEntryExists(kSample)) << "the uninstall entry is still there";
        EXPECT_FALSE(ShortcutFolderExists(kSample)) << "the shortcuts are still there";
        EXPECT_EQ(NewRestartOperations(_pendingBefore), "") << "restart operations were left behind";
        EXPECT_TRUE(guidriver::WaitUntil([] { return workarea::NothingOfOursIn(workarea::ProtectedArea(), true); },
                                         20000))
            << "the uninstaller's copy (or the moved uninstaller) stays in the work area";
    }

    std::vector<CPendingRenames::Op> _pendingBefore;
};

TEST_F(QuietRun, InstallShowsNothingAndListsAQuietRemoval)
{
    CTrace trace;
    RunOutcome run = RunUnattended(trace, SetupOf(L"quiet"), L"/QUIET");
    EXPECT_EQ(run.dwExit, kExitSuccess);
    EXPECT_FALSE(run.bWindow) << "a quiet installation made a window visible";
    EXPECT_EQ(trace.Find(run.dwPid, "CVantorDlg::RunInstall()->Tray icon: "), "<none>") << "a balloon was shown";
    EXPECT_NE(trace.Find(run.dwPid, "CVantorApp::InitInstance()->Quiet run"), "<none>");
    EXPECT_TRUE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));
    EXPECT_TRUE(ShortcutFolderExists(kSample));
    const std::wstring strUninstaller = InstallFolder(kSample) + L"\\Uninstall.exe";
    EXPECT_EQ(UninstallEntryText(kSample, L"UninstallString"), L"\"" + strUninstaller + L"\"");
    EXPECT_EQ(UninstallEntryText(kSample, L"QuietUninstallString"), L"\"" + strUninstaller + L"\" /QUIET");
    EXPECT_EQ(NewRestartOperations(_pendingBefore), "");
}

// The deployment tool runs the entry's command and waits for it: the installed
// uninstaller waits for its copy and ends with the copy's code, and nothing shows.
TEST_F(QuietRun, QuietUninstallStringRemovesEverything)
{
    InstallQuietly();
    if (HasFatalFailure())
        return;
    std::wstring strProgram, strArgs;
    SplitCommand(UninstallEntryText(kSample, L"QuietUninstallString"), strProgram, strArgs);
    ASSERT_EQ(strArgs, L"/QUIET");

    CTrace trace;
    RunOutcome run = RunUnattended(trace, strProgram, strArgs);
    EXPECT_EQ(run.dwExit, kExitSuccess);
    EXPECT_FALSE(run.bWindow) << "a quiet removal made a window visible";
    EXPECT_EQ(trace.Find(run.dwPid, "CVantorApp::InitInstance()->Installation mode: "), "2.");
    DWORD dwCopy = trace.ProcessStartingWith(kCopyMode);
    ASSERT_NE(dwCopy, 0u) << "the copy did not start in mode 3";
    EXPECT_NE(trace.Find(dwCopy, "CVantorApp::InitInstance()->Quiet run"), "<none>") << "the switch was dropped";
    EXPECT_EQ(trace.Find(dwCopy, "CVantorApp::InitInstance()->Exit code: "), "0.");
    EXPECT_EQ(trace.Find(run.dwPid, "CVantorApp::RunUninstallationCopy()->The copy ended with "), "0.");
    // The waiting uninstaller was still running when its file was deleted: it went into
    // the work area, and the copy's shell deleted it there with the copy.
    std::string strMoved = trace.Find(dwCopy, "ParkInWorkArea()->Moved ");
    EXPECT_NE(strMoved.find("Uninstall.exe to "), std::string::npos) << strMoved;
    EXPECT_NE(trace.Find(dwCopy, "CVantorApp::SelfDelete()->"), "<none>");
    ExpectRemovedCleanly();
}

// Started from a downloads folder, Setup.exe removes the product and stays itself.
TEST_F(QuietRun, SetupFromADownloadsFolderRemovesTheProduct)
{
    InstallQuietly();
    if (HasFatalFailure())
        return;
    CTempDir downloads;
    std::wstring strSetup = downloads / L"Setup.exe";
    ASSERT_TRUE(CopyFileW(SetupOf(L"quiet").c_str(), strSetup.c_str(), FALSE));

    CTrace trace;
    RunOutcome run = RunUnattended(trace, strSetup, L"/UNINSTALL /QUIET", downloads.Path());
    EXPECT_EQ(run.dwExit, kExitSuccess);
    EXPECT_FALSE(run.bWindow) << "a quiet removal made a window visible";
    ExpectRemovedCleanly();
    EXPECT_TRUE(FileExists(strSetup)) << "Setup.exe deleted itself";
}

// The installed uninstaller passes /SILENT on, and without /QUIET ends as soon as the
// copy has started; the silent removal then shows its window and waits for its button.
TEST_F(QuietRun, SilentSwitchGoesOnToTheCopy)
{
    InstallQuietly();
    if (HasFatalFailure())
        return;
    CTrace trace;
    CSetupProcess launcher;
    ASSERT_TRUE(launcher.Start(InstallFolder(kSample) + L"\\Uninstall.exe", L"/SILENT"));
    ASSERT_TRUE(launcher.Wait(60000)) << "Uninstall.exe did not end after starting its copy";
    EXPECT_EQ(launcher.ExitCode(), kExitSuccess);
    const DWORD dwCopy = trace.WaitForProcessStartingWith(kCopyMode, 60000);
    ASSERT_NE(dwCopy, 0u) << "the copy did not start in mode 3";
    HANDLE hCopy = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwCopy);
    CLanguageTexts texts(ExpectedLanguage());
    HWND hMain = WaitForDialog(dwCopy, texts[L"IDS_MAIN_UI_UNINSTALL_TITLE"], 60000);
    ASSERT_NE(hMain, nullptr) << "the silent removal showed no window";
    trace.Poll();
    EXPECT_NE(trace.Find(dwCopy, "CVantorDlg::CVantorDlg()->Installation mode: 3. _bSilent = 1."), "<none>");
    PostCommand(hMain, IDC_BTN_UNINSTALL);
    ASSERT_TRUE(hCopy && WaitForSingleObject(hCopy, 180000) == WAIT_OBJECT_0) << "the silent removal did not end";
    DWORD dwExit = 0xFFFFFFFF;
    GetExitCodeProcess(hCopy, &dwExit);
    CloseHandle(hCopy);
    EXPECT_EQ(dwExit, kExitSuccess);
    ExpectRemovedCleanly();
}

TEST_F(QuietRun, NewerInstalledVersionEndsWithoutShowingAnything)
{
    ASSERT_TRUE(WriteUninstallEntry(kSample, L"9.0.0.0", 1));
    CTrace trace;
    RunOutcome run = RunUnattended(trace, SetupOf(L"quiet"), L"/QUIET");
    EXPECT_EQ(run.dwExit, kExitNewer);
    EXPECT_FALSE(run.bWindow);
    EXPECT_NE(trace.Find(run.dwPid, "CVantorApp::InitInstance()->A newer version is installed"), "<none>");
    EXPECT_FALSE(FileExists(InstallFolder(kSample) + L"\\QuillAssist.exe"));
}

// A file of the product that another program holds without sharing cannot be replaced:
// the installation fails, and says so whether it was shown, silent or quiet.
TEST_F(QuietRun, FailedInstallationEndsWith1603)
{
    CLanguageTexts texts(ExpectedLanguage());
    const wchar_t* const apszArgs[] = {L"", L"/SILENT", L"/QUIET"};
    for (const wchar_t* pszArgs : apszArgs) {
        SCOPED_TRACE(Narrow(pszArgs));
        RemoveInstallation(kSample);
        const std::wstring strHeld = InstallFolder(kSample) + L"\\QuillConfig.bin";
        CreateDirectoryW(InstallFolder(kSample).c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(strHeld, "held by another program"));
        HANDLE hHeld = CreateFileW(strHeld.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);

        CTrace trace;
        DWORD dwExit = 0xFFFFFFFF;
        if (pszArgs[0]) {
            RunOutcome run = RunUnattended(trace, SetupOf(L"quiet"), pszArgs);
            dwExit = run.dwExit;
        } else {
            CSetupProcess setup;
            ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L""));
            HWND hMain = WaitForDialog(setup.Pid(), texts[L"IDS_MAIN_UI_INSTALL_TITLE"], 60000);
            ASSERT_NE(hMain, nullptr);
            PostCommand(hMain, IDC_BTN_INSTALL);
            ASSERT_TRUE(
                guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 180000));
            EXPECT_EQ(guidriver::GetControlText(hMain, IDC_STATIC_TIP), texts[L"IDS_INSTALL_FAILED"]);
            guidriver::CloseWindow(hMain);
            ASSERT_TRUE(setup.Wait(60000));
            dwExit = setup.ExitCode();
        }
        CloseHandle(hHeld);
        EXPECT_EQ(dwExit, kExitFailed);
        EXPECT_EQ(ReadBytes(strHeld), "held by another program");
        // What was placed can be removed: the entry is written.
        EXPECT_TRUE(UninstallEntryExists(kSample));
    }
}

}  // namespace
