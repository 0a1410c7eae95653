#include <gtest/gtest.h>

#include <windows.h>

#include "tests/common/TokenPrivilege.h"
#include "util/Privileges.h"

namespace {

// Wine's prefix runs everything as an elevated administrator.
TEST(Privileges, AdministratorUnderTheTestRuntime)
{
    EXPECT_TRUE(IsAdministrator());
    // The check impersonates and reverts: the thread carries no token afterwards.
    HANDLE hToken = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &hToken));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_TOKEN);
}

TEST(Privileges, AdjustingTheProcessToken)
{
    EXPECT_TRUE(EnableDebugPrivilege());
    EXPECT_FALSE(SetPrivilege(L"SeNoSuchPrivilege", 1));
    EXPECT_FALSE(SetPrivilege(L"", 1));
}

// The debug privilege was switched on for closing the running tool and stayed on for the
// rest of the process, and every program the installer started later had it too.
TEST(Privileges, AnEnabledPrivilegeIsPutBackAsItWas)
{
    for (bool bBefore : {false, true}) {
        SCOPED_TRACE(bBefore ? "on before" : "off before");
        ASSERT_TRUE(SetPrivilege(SE_DEBUG_NAME, bBefore));
        ASSERT_EQ(bBefore, IsPrivilegeEnabled(SE_DEBUG_NAME));
        {
            CEnabledPrivilege debug(SE_DEBUG_NAME);
            EXPECT_TRUE(debug.IsEnabled());
            EXPECT_TRUE(IsPrivilegeEnabled(SE_DEBUG_NAME));
        }
        EXPECT_EQ(bBefore, IsPrivilegeEnabled(SE_DEBUG_NAME));
    }
    SetPrivilege(SE_DEBUG_NAME, 0);
    CEnabledPrivilege unknown(L"SeNoSuchPrivilege");
    EXPECT_FALSE(unknown.IsEnabled());
}

}  // namespace
