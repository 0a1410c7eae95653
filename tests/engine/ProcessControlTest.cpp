// Ending running instances of an executable, finding a process's window, and starting
// the browser, with copies of the tool stand-in in folders of their own.
#include "engine/PackageExecutor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "config/TextValue.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/common/TokenPrivilege.h"
#include "tests/engine/ToolStandIn.h"
#include "util/Privileges.h"

namespace {

std::string Ansi(const std::wstring& str)
{
    return CTextValue(str.c_str(), CP_ACP).GetAnsi();
}

std::wstring Upper(std::wstring str)
{
    CharUpperBuffW(&str[0], static_cast<DWORD>(str.size()));
    return str;
}

std::string KillMessage(DWORD dwPid)
{
    return "CPackageExecutor::KillProcess()->Kill process, pid = " + std::to_string(dwPid) + ".";
}

} // namespace

TEST(KillProcess, EndsEveryKindOfInstanceAndLeavesTheSameProgramElsewhere)
{
    struct Case {
        const wchar_t* pszMode;
        bool bGetsClose;    // has a window that is asked to close
        bool bTerminated;   // ends by termination (exit code 0), not on its own
        bool bUpperCase;    // the path is handed over in other case
    } cases[] = {
        {L"/window", true, false, false},
        {L"/stubborn", true, true, true},
        {L"/nowindow", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ansi(c.pszMode));
        CTempDir dir;
        CreateDirectoryW((dir / L"Tool").c_str(), nullptr);
        CreateDirectoryW((dir / L"Other Copy").c_str(), nullptr);
        const std::wstring strTool = dir / L"Tool\\tool.exe";
        CStandIn target(L"ToolStandIn32.exe", strTool, c.pszMode);
        CStandIn stranger(L"ToolStandIn32.exe", dir / L"Other Copy\\tool.exe", c.pszMode);
        ASSERT_TRUE(target.Ready());
        ASSERT_TRUE(stranger.Ready());
        CLogCapture log;
        CPackageExecutor executor(nullptr);

        EXPECT_EQ(1, executor.KillProcess((c.bUpperCase ? Upper(strTool) : strTool).c_str()));
        ASSERT_TRUE(target.Ended());
        if (c.bTerminated) {
            EXPECT_EQ(0u, target.ExitCode());
        }
        EXPECT_EQ(c.bGetsClose, FileExists(target.File(L"close.txt")));
        EXPECT_TRUE(stranger.Running());
        EXPECT_FALSE(FileExists(stranger.File(L"close.txt")));
        EXPECT_EQ(0, executor.NeedReboot());
        EXPECT_EQ(1, log.Count(KillMessage(target.Pid())));
        EXPECT_EQ(0, log.Count(KillMessage(stranger.Pid())));
    }
}

// The module list of a 64-bit process is out of a 32-bit installer's reach: such
// instances went unrecognised and kept running.
TEST(KillProcess, EndsA64BitInstance)
{
    CTempDir dir;
    const std::wstring strTool = dir / L"tool64.exe";
    CStandIn target(L"ToolStandIn64.exe", strTool, L"/nowindow");
    ASSERT_TRUE(target.Ready());
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(strTool.c_str()));
    ASSERT_TRUE(target.Ended());
    EXPECT_EQ(0u, target.ExitCode());
}

TEST(KillProcess, WithoutARunningInstanceOnlyEntersAndLeaves)
{
    CTempDir dir;
    const std::wstring strTool = dir / L"not running.exe";
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(strTool.c_str()));
    EXPECT_EQ((std::vector<std::string>{"Enter CPackageExecutor::KillProcess(" + Ansi(strTool) + ")...",
                                        "Exit CPackageExecutor::KillProcess()."}),
              log.Messages());
}

TEST(KillProcess, EmptyOrMissingPathEndsNothing)
{
    CTempDir dir;
    CStandIn bystander(L"ToolStandIn32.exe", dir / L"tool.exe", L"/nowindow");
    ASSERT_TRUE(bystander.Ready());
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(nullptr));
    EXPECT_EQ(1, executor.KillProcess(L""));
    EXPECT_EQ(1, executor.KillProcess(dir.Path().c_str()));
    EXPECT_TRUE(bystander.Running());
    EXPECT_EQ(0, log.Count("Kill process"));
}

TEST(KillProcess, NeverEndsTheCallingProcess)
{
    wchar_t szSelf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(szSelf));
    EXPECT_EQ(0, log.Count(KillMessage(GetCurrentProcessId())));
}

// An instance the installer may look at but not end stays, and a restart is asked for.
TEST(KillProcess, AnInstanceThatCannotBeEndedAsksForARestart)
{
    CTempDir dir;
    const std::wstring strTool = dir / L"tool.exe";
    CStandIn target(L"ToolStandIn32.exe", strTool, L"/protected");
    ASSERT_TRUE(target.Ready());
    HANDLE hProbe = OpenProcess(PROCESS_TERMINATE, FALSE, target.Pid());
    if (hProbe) {
        CloseHandle(hProbe);
        GTEST_SKIP() << "this system lets every process end the protected stand-in";
    }
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(strTool.c_str()));
    EXPECT_TRUE(target.Running());
    EXPECT_EQ(1, executor.NeedReboot());
    EXPECT_EQ(1, log.Count(KillMessage(target.Pid())));
}

// The debug privilege that ending other accounts' processes needs stayed on for the rest
// of the installer's run, and the programs it started afterwards had it too.
TEST(KillProcess, LeavesTheDebugPrivilegeOffAfterTheWalk)
{
    CTempDir dir;
    const std::wstring strTool = dir / L"tool.exe";
    CStandIn target(L"ToolStandIn32.exe", strTool, L"/nowindow");
    ASSERT_TRUE(target.Ready());
    ASSERT_TRUE(SetPrivilege(SE_DEBUG_NAME, 0));
    CPackageExecutor executor(nullptr);
    EXPECT_EQ(1, executor.KillProcess(strTool.c_str()));
    EXPECT_TRUE(target.Ended());
    EXPECT_FALSE(IsPrivilegeEnabled(SE_DEBUG_NAME));
}

TEST(FindProcessWindow, FindsTheWindowOfTheProcessOnly)
{
    CTempDir dir;
    CreateDirectoryW((dir / L"a").c_str(), nullptr);
    CreateDirectoryW((dir / L"b").c_str(), nullptr);
    CStandIn windowed(L"ToolStandIn32.exe", dir / L"a\\tool.exe", L"/window");
    CStandIn windowless(L"ToolStandIn32.exe", dir / L"b\\tool.exe", L"/nowindow");
    ASSERT_TRUE(windowed.Ready());
    ASSERT_TRUE(windowless.Ready());
    CPackageExecutor executor(nullptr);

    HWND hWnd = executor.FindProcessWindow(windowed.Pid());
    ASSERT_NE(nullptr, hWnd);
    DWORD dwOwner = 0;
    GetWindowThreadProcessId(hWnd, &dwOwner);
    EXPECT_EQ(windowed.Pid(), dwOwner);
    EXPECT_EQ(nullptr, executor.FindProcessWindow(windowless.Pid()));
}

class OpenUrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        GetCurrentDirectoryW(MAX_PATH, _szCurrent);
        CreateDirectoryW((_dir / L"Browser").c_str(), nullptr);
        CreateDirectoryW((_dir / L"Current").c_str(), nullptr);
    }
    void TearDown() override { SetCurrentDirectoryW(_szCurrent); }

    CTempDir _dir;
    wchar_t _szCurrent[MAX_PATH] = {};
};

// The installer runs elevated in the user's temporary folder: a browser planted there
// by name was started instead of the real one.
TEST_F(OpenUrlTest, StartsTheBrowserByItsFullPathNotOneInTheCurrentFolder)
{
    CBrowserStandIn browser(_dir / L"Browser");
    ASSERT_TRUE(browser.Ready());
    ASSERT_TRUE(CopyFileW(FixturePath(L"ToolStandIn32.exe").c_str(), (_dir / L"Current\\iexplore.exe").c_str(), FALSE));
    ASSERT_TRUE(SetCurrentDirectoryW((_dir / L"Current").c_str()));
    CPackageExecutor executor(nullptr);

    const std::wstring strUrl = L"https://www.example.com/welcome?a=1&b=2";
    EXPECT_EQ(1, executor.OpenUrl(strUrl.c_str()));
    const std::vector<StandInRun> runs = browser.WaitForRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(L"\"" + browser.Exe() + L"\" " + strUrl, runs[0].strCommandLine) << Ansi(runs[0].strCommandLine);
    EXPECT_EQ(_dir / L"Browser", runs[0].strFolder);
    EXPECT_FALSE(FileExists(_dir / L"Current\\run.txt"));
}

// The address comes from the language file and went to the browser as it was: a file,
// another scheme, or extra arguments for the browser were handed on too.
TEST_F(OpenUrlTest, HandsOnOnlyWebAddresses)
{
    CBrowserStandIn browser(_dir / L"Browser");
    ASSERT_TRUE(browser.Ready());
    CLogCapture log;
    CPackageExecutor executor(nullptr);
    const wchar_t* apszRefused[] = {
        nullptr,
        L"",
        L"vantor-control",
        L"C:\\Windows\\notepad.exe",
        L"file:///C:/Windows/notepad.exe",
        L"javascript:alert(1)",
        L"ftp://www.example.com/",
        L"https://",
        L"https://www.example.com/ -private",
        L"https://www.example.com/\"-private",
        L"http://www.example.com/\tx",
    };
    for (const wchar_t* pszUrl : apszRefused) {
        SCOPED_TRACE(pszUrl ? Ansi(pszUrl) : "(null)");
        EXPECT_EQ(0, executor.OpenUrl(pszUrl));
    }
    EXPECT_EQ(11, log.Count("CPackageExecutor::OpenUrl()->Not an http or https address, not opened: "));
    // Had a refused one started the browser, its start would be listed before this one.
    EXPECT_EQ(1, executor.OpenUrl(L"HTTP://www.example.com/welcome"));
    const std::vector<StandInRun> runs = browser.WaitForRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(L"\"" + browser.Exe() + L"\" HTTP://www.example.com/welcome", runs[0].strCommandLine)
        << Ansi(runs[0].strCommandLine);
}
