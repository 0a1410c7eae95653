#include <gtest/gtest.h>

#include <windows.h>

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

}  // namespace
