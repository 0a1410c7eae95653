// The single-instance guard across two processes with one product code.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdlib.h>

#include <string>

#include "app/Vantor.h"
#include "config/UIConfig.h"
#include "log/KernelObject.h"
#include "tests/common/LogCapture.h"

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

// The guard's full name, as the installer builds it from the product code.
std::string GuardName()
{
    wchar_t szCode[128] = {0};
    int32_t nCapacity = 128;
    GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szCode, nCapacity);
    char szNarrow[128] = {0};
    WideCharToMultiByte(CP_ACP, 0, szCode, -1, szNarrow, sizeof(szNarrow) - 1, nullptr, nullptr);
    char szName[OV_OBJECT_NAME_SIZE] = {0};
    EXPECT_EQ(BuildAdminObjectName(szNarrow, OV_KIND_MUTEX, szName, sizeof(szName)), 0u);
    return szName;
}

// The owner of a kernel object as SID text; "" when it has none or cannot be read.
std::string OwnerOf(HANDLE hObject)
{
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (GetSecurityInfo(hObject, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr, nullptr,
                        &pSD) != ERROR_SUCCESS)
        return "";
    std::string strOwner;
    LPSTR pszText = nullptr;
    if (pOwner && ConvertSidToStringSidA(pOwner, &pszText)) {
        strOwner = pszText;
        LocalFree(pszText);
    }
    LocalFree(pSD);
    return strOwner;
}

// The SID of the account this process runs as, as text.
std::string UserSid()
{
    HANDLE hToken = nullptr;
    BYTE abBuffer[256] = {0};
    DWORD cb = 0;
    std::string strSid;
    LPSTR pszText = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken) &&
        GetTokenInformation(hToken, TokenUser, abBuffer, sizeof(abBuffer), &cb) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(abBuffer)->User.Sid, &pszText)) {
        strSid = pszText;
        LocalFree(pszText);
    }
    if (hToken)
        CloseHandle(hToken);
    return strSid;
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
        // Only an administrator can give an object to Administrators: that tells the guard
        // from a name taken by any other program.
        HANDLE hGuard = OpenMutexA(READ_CONTROL, FALSE, GuardName().c_str());
        ASSERT_NE(hGuard, nullptr);
        EXPECT_EQ(OwnerOf(hGuard), "S-1-5-32-544");
        CloseHandle(hGuard);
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

// Any program of the session could create a mutex of the guard's name first, and every
// installation of the product then ended as if another instance ran. Only an object that
// Administrators or SYSTEM own is an installer's guard. Under Wine this process is the
// one user and may set any owner, so the squatters' owners are set explicitly.
TEST(InstanceGuard, ANameTakenByAnotherAccountDoesNotCount)
{
    ASSERT_TRUE(GetUIConfig()->Load(VANTOR_GUARD_LANGUAGE_FILE));
    const std::string strUser = UserSid();
    ASSERT_FALSE(strUser.empty());
    const struct {
        const char* pszCase;
        const char* pszOwner;  // SDDL owner ("O:" the user); null: no descriptor at all
        bool bReadable;        // the list lets everyone read it, else no one
        bool bInstaller;       // counts as another instance
        std::string strLogged; // the owner the log names
    } cases[] = {
        {"owned by the user", "O:", true, false, strUser},
        {"no descriptor (Wine gives it no owner)", nullptr, true, false, "unknown"},
        {"owned by another account, unreadable", "O:S-1-5-21-1-2-3-1001", false, false, "unreadable"},
        {"owned by SYSTEM", "O:SY", true, true, ""},
        {"owned by Administrators", "O:BA", true, true, ""},
    };
    const std::string strName = GuardName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        PSECURITY_DESCRIPTOR pSD = nullptr;
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, FALSE};
        if (c.pszOwner) {
            std::string strSddl = c.pszOwner;
            if (strSddl == "O:")
                strSddl += strUser;
            strSddl += c.bReadable ? "D:(A;;GA;;;WD)" : "D:";
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(strSddl.c_str(), SDDL_REVISION_1, &pSD,
                                                                               nullptr));
            sa.lpSecurityDescriptor = pSD;
        }
        HANDLE hSquatter = CreateMutexA(&sa, FALSE, strName.c_str());
        const DWORD dwError = GetLastError();
        if (pSD)
            LocalFree(pSD);
        ASSERT_NE(hSquatter, nullptr) << "last error " << dwError;
        ASSERT_NE(dwError, (DWORD)ERROR_ALREADY_EXISTS);

        CLogCapture log;
        CVantorApp app;
        int32_t bRunning = 0;
        EXPECT_EQ(app.IsInstanceRunning(bRunning), c.bInstaller ? TRUE : FALSE);
        EXPECT_EQ(bRunning, c.bInstaller ? 1 : 0);
        bRunning = 0;
        EXPECT_FALSE(app.CreateInstanceGuard(&bRunning));
        EXPECT_EQ(bRunning, c.bInstaller ? 1 : 0);
        const std::string strNotOurs = strName + " is not an installer's guard (owner: " + c.strLogged + ")";
        EXPECT_EQ(log.Count(strNotOurs), c.bInstaller ? 0 : 2);
        CloseHandle(hSquatter);
        app.ExitInstance();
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
