// Starting programs as the signed-in user: the shell of the session is found, its token
// starts the program, and without a shell nothing is started. Under Wine every process
// is the one all-powerful user, so the token the program gets shows no difference.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/common/LogCapture.h"
#include "util/UserProcess.h"

namespace {

std::wstring ImageOf(DWORD dwPid)
{
    wchar_t szPath[MAX_PATH] = {0};
    DWORD cch = MAX_PATH;
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwPid);
    if (hProcess) {
        if (!QueryFullProcessImageNameW(hProcess, 0, szPath, &cch))
            szPath[0] = L'\0';
        CloseHandle(hProcess);
    }
    return szPath;
}

std::wstring SystemCommandShell()
{
    wchar_t szSystem[MAX_PATH] = {0};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    return std::wstring(szSystem) + L"\\cmd.exe";
}

DWORD NoShell() { return 0; }
DWORD ShellThatCannotBeOpened() { return 0xFFFFFFF8; }  // no process has an id that is not a multiple of 4

class UserProcessTest : public testing::Test {
protected:
    void TearDown() override { CUserProcess::SetShellProcessOverride(nullptr); }
};

}  // namespace

TEST_F(UserProcessTest, FindsTheExplorerOfThisSession)
{
    const DWORD dwShell = CUserProcess::FindShellProcess();
    ASSERT_NE(0u, dwShell);
    std::wstring strImage = ImageOf(dwShell);
    CharLowerBuffW(&strImage[0], static_cast<DWORD>(strImage.size()));
    EXPECT_EQ(L"\\explorer.exe", strImage.substr(strImage.rfind(L'\\'))) << strImage.c_str();
    DWORD dwShellSession = 99, dwSession = 0;
    ASSERT_TRUE(ProcessIdToSessionId(dwShell, &dwShellSession));
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &dwSession));
    EXPECT_EQ(dwSession, dwShellSession);
}

TEST_F(UserProcessTest, StartsWithTheShellsToken)
{
    const std::wstring strShell = SystemCommandShell();
    const std::wstring strCommand = L"\"" + strShell + L"\" /c exit 7";
    CLogCapture log;
    EXPECT_EQ(UserStart::Started, CUserProcess::Start(strShell.c_str(), strCommand.c_str(), L"C:\\", SW_HIDE));
    EXPECT_EQ(1, log.Count("CUserProcess::Start()->Started as the signed-in user of the shell (pid " +
                           std::to_string(CUserProcess::FindShellProcess()) + ")"));
}

// A service's session has no signed-in user: nothing may start there, not even with the
// installer's own rights; and a shell whose token cannot be had starts nothing either.
TEST_F(UserProcessTest, WithoutTheShellsTokenNothingStarts)
{
    const std::wstring strShell = SystemCommandShell();
    const std::wstring strCommand = L"\"" + strShell + L"\" /c exit 7";
    const struct {
        const char* pszCase;
        PFN_FIND_SHELL_PROCESS pfnFind;
        UserStart expected;
        const char* pszLogged;
    } cases[] = {
        {"no shell", NoShell, UserStart::NoUserShell,
         "CUserProcess::Start()->No signed-in user's shell in this session: "},
        {"shell not to be opened", ShellThatCannotBeOpened, UserStart::Failed,
         "CUserProcess::Start()->OpenProcess failed, pid = -8, last error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CUserProcess::SetShellProcessOverride(c.pfnFind);
        CLogCapture log;
        EXPECT_EQ(c.expected, CUserProcess::Start(strShell.c_str(), strCommand.c_str(), L"C:\\", SW_HIDE));
        EXPECT_EQ(1, log.Count(c.pszLogged));
        EXPECT_EQ(0, log.Count("Started as the signed-in user"));
    }
}
