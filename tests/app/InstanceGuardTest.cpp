// The single-instance guard across two processes with one product code.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>

#include <string>

#include "app/Vantor.h"
#include "config/UIConfig.h"

#ifndef VANTOR_GUARD_LANGUAGE_FILE
#error "the build names the signed language file the guard reads its product code from"
#endif

namespace {

const wchar_t kChildVariable[] = L"VANTOR_GUARD_CHILD";

// Runs this executable's child test; its exit code is 0 when the child saw what it expected.
DWORD RunChild(const wchar_t* pszExpectRunning)
{
    wchar_t szSelf[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strCommand = L"\"" + std::wstring(szSelf) + L"\" --gtest_filter=InstanceGuardChild.*";
    SetEnvironmentVariableW(kChildVariable, pszExpectRunning);
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    BOOL bStarted = CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    if (!bStarted)
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD dwCode = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &dwCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwCode;
}

TEST(InstanceGuard, SecondProcessFindsTheFirstUntilItLetsGo)
{
    ASSERT_TRUE(GetUIConfig()->Load(VANTOR_GUARD_LANGUAGE_FILE));
    {
        CVantorApp app;
        int32_t bRunning = 0;
        EXPECT_FALSE(app.IsInstanceRunning(bRunning));
        EXPECT_EQ(bRunning, 0);
        ASSERT_TRUE(app.CreateInstanceGuard());
        EXPECT_EQ(RunChild(L"1"), 0u) << "the second process did not see the guard";
        {
            // Taking the guard finds the other instance in the same step.
            CVantorApp second;
            int32_t bOtherRunning = 0;
            EXPECT_FALSE(second.CreateInstanceGuard(&bOtherRunning));
            EXPECT_EQ(bOtherRunning, 1);
        }
        app.ExitInstance();  // lets the guard go
        EXPECT_EQ(RunChild(L"0"), 0u) << "the guard outlived ExitInstance";
    }
}

// Started by the test above as a second process.
TEST(InstanceGuardChild, SeesTheExpectedGuard)
{
    wchar_t szExpect[8] = {0};
    if (!GetEnvironmentVariableW(kChildVariable, szExpect, 8))
        GTEST_SKIP() << "runs only as the second process of InstanceGuard";
    ASSERT_TRUE(GetUIConfig()->Load(VANTOR_GUARD_LANGUAGE_FILE));
    CVantorApp app;
    int32_t bRunning = 0;
    BOOL bResult = app.IsInstanceRunning(bRunning);
    if (szExpect[0] == L'1') {
        EXPECT_TRUE(bResult);
        EXPECT_EQ(bRunning, 1);
    } else {
        EXPECT_FALSE(bResult);
        EXPECT_EQ(bRunning, 0);
    }
}

}  // namespace
