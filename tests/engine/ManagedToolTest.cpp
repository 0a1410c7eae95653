// The managed tool under Program Files, named by the language file, closed before and
// started after an installation; the product page opened when the language file asks.
#include "engine/PackageExecutor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/TextValue.h"
#include "config/UIConfig.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/engine/ToolStandIn.h"
#include "util/UserProcess.h"

namespace {

std::string Ansi(const std::wstring& str)
{
    return CTextValue(str.c_str(), CP_ACP).GetAnsi();
}

// The language files name the tool "VantorTest\Tool Folder\tool.exe" under Program Files.
class ManagedToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetUIConfig()->Load(FixturePath(L"EngineUrlOn.ini").c_str()));
        CPackageExecutor executor(nullptr);
        _strRoot = executor.GetProgramFilesDir().Str() + L"VantorTest";
        _strTool = _strRoot + L"\\Tool Folder\\tool.exe";
        CreateDirectoryW(_strRoot.c_str(), nullptr);
        CreateDirectoryW((_strRoot + L"\\Tool Folder").c_str(), nullptr);
        // The installer's current folder is the user's temporary one.
        GetCurrentDirectoryW(MAX_PATH, _szCurrent);
        SetCurrentDirectoryW(_dir.Path().c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(_szCurrent);
        CTempDir::RemoveTree(_strRoot);
    }

    CTempDir _dir;
    std::wstring _strRoot;
    std::wstring _strTool;
    wchar_t _szCurrent[MAX_PATH] = {};
};

} // namespace

TEST_F(ManagedToolTest, ToolPathIsUnderTheProgramFilesFolderOfThe32BitView)
{
    CPackageExecutor executor(nullptr);
    wchar_t szWindows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    EXPECT_EQ(std::wstring(szWindows, 3) + L"Program Files (x86)\\", executor.GetProgramFilesDir().Str());
    CStringW strPath;
    EXPECT_EQ(1, executor.GetManagerToolPath(strPath));
    EXPECT_EQ(_strTool, strPath.Str());
}

TEST_F(ManagedToolTest, StartsTheToolHiddenInAutoRunModeInItsOwnFolder)
{
    ASSERT_TRUE(CopyFileW(FixturePath(L"ToolStandIn32.exe").c_str(), _strTool.c_str(), FALSE));
    CLogCapture log;
    CPackageExecutor executor(nullptr);

    EXPECT_EQ(1, executor.StartAppAfterInstallation());
    const std::wstring strCommand = L"\"" + _strTool + L"\" /RunMode AutoRun";
    EXPECT_EQ(1, log.Count("Quit CPackageExecutor::StartAppAfterInstallation(), Create process, command line: " +
                           Ansi(strCommand) + "."));
    // With the token of the user's shell, not the installer's own.
    EXPECT_EQ(1, log.Count("CUserProcess::Start()->Started as the signed-in user of the shell (pid " +
                           std::to_string(CUserProcess::FindShellProcess()) + ")"));
    const std::vector<StandInRun> runs = ParseRuns(WaitForStandInFile(FolderOf(_strTool) + L"run.txt"));
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(strCommand, runs[0].strCommandLine);
    EXPECT_EQ(_strRoot + L"\\Tool Folder", runs[0].strFolder);
    EXPECT_EQ(std::to_wstring(STARTF_USESHOWWINDOW) + L" " + std::to_wstring(SW_HIDE), runs[0].strStartup);
}

TEST_F(ManagedToolTest, AToolThatIsGoneIsReportedAsNotStarted)
{
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(0, executor.StartAppAfterInstallation());
    EXPECT_EQ(1, log.Count("CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: "));
}

// Run by a deployment tool in a service's session there is no signed-in user: the tool
// and the page are not started at all rather than with the installer's rights.
TEST_F(ManagedToolTest, WithoutASignedInUserNothingIsStarted)
{
    ASSERT_TRUE(CopyFileW(FixturePath(L"ToolStandIn32.exe").c_str(), _strTool.c_str(), FALSE));
    CreateDirectoryW((_dir / L"Browser").c_str(), nullptr);
    CBrowserStandIn browser(_dir / L"Browser");
    ASSERT_TRUE(browser.Ready());
    CUserProcess::SetShellProcessOverride([]() -> DWORD { return 0; });
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(0, executor.StartAppAfterInstallation());
    EXPECT_EQ(1, executor.OpenUrlWhenInstalled());
    CUserProcess::SetShellProcessOverride(nullptr);

    EXPECT_EQ(2, log.Count("CUserProcess::Start()->No signed-in user's shell in this session: "));
    EXPECT_EQ(0, log.Count("Failed to call CreateProcess"));
    EXPECT_EQ(0, log.Count("Failed launch iexplore.exe"));
    EXPECT_FALSE(FileExists(FolderOf(_strTool) + L"run.txt"));
    EXPECT_FALSE(FileExists(_dir / L"Browser\\run.txt"));
}

TEST_F(ManagedToolTest, ClosesTheRunningToolBeforeInstallation)
{
    CStandIn tool(L"ToolStandIn32.exe", _strTool, L"/window");
    ASSERT_TRUE(tool.Ready());
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.CloseAppBeforeInstallation());
    EXPECT_TRUE(tool.Ended());
    EXPECT_TRUE(FileExists(tool.File(L"close.txt")));
}

TEST_F(ManagedToolTest, OpensTheProductPageOnlyWhenTheLanguageFileAsksForIt)
{
    CreateDirectoryW((_dir / L"Browser").c_str(), nullptr);
    CBrowserStandIn browser(_dir / L"Browser");
    ASSERT_TRUE(browser.Ready());
    CPackageExecutor executor(nullptr);

    // The even value first: had it started the browser, that start would be listed too.
    ASSERT_TRUE(GetUIConfig()->Load(FixturePath(L"EngineUrlEven.ini").c_str()));
    EXPECT_EQ(1, executor.OpenUrlWhenInstalled());
    ASSERT_TRUE(GetUIConfig()->Load(FixturePath(L"EngineUrlOn.ini").c_str()));
    EXPECT_EQ(1, executor.OpenUrlWhenInstalled());

    const std::vector<StandInRun> runs = browser.WaitForRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_NE(std::wstring::npos, runs[0].strCommandLine.find(L" https://www.example.com/welcome?from=installer"))
        << Ansi(runs[0].strCommandLine);
}
