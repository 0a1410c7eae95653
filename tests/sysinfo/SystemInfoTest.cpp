// System facts as a 32-bit process sees them in the 64-bit test prefix (WOW64,
// Windows 7), and as on 32-bit Windows through the override.
#include "util/SystemInfo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The machine field of a PE file's header, 0 when it cannot be read.
WORD PeMachine(const std::wstring& strPath)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0;
    // Only these 1024 bytes are read, so the PE signature and machine field must lie within them.
    BYTE abHeader[1024] = {};
    DWORD dwRead = 0;
    ReadFile(hFile, abHeader, sizeof(abHeader), &dwRead, nullptr);
    CloseHandle(hFile);
    if (dwRead < 0x40)
        return 0;
    // The DOS header's field at 0x3C holds the offset of the "PE\0\0" signature, and the machine
    // WORD follows it, so dwPe + 6 bytes must have been read; a short file or failed read leaves
    // dwRead below 0x40 and gives 0.
    DWORD dwPe = *reinterpret_cast<DWORD*>(abHeader + 0x3C);
    if (dwPe + 6 > dwRead || memcmp(abHeader + dwPe, "PE\0\0", 4) != 0)
        return 0;
    return *reinterpret_cast<WORD*>(abHeader + dwPe + 4);
}

std::wstring System32File(const wchar_t* pszName)
{
    wchar_t szWindows[MAX_PATH] = {};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    // For a 32-bit process under WOW64 this System32 path is redirected to the 32-bit system
    // folder unless redirection is suspended.
    return std::wstring(szWindows) + L"\\System32\\" + pszName;
}

class SystemInfoTest : public testing::Test {
protected:
    // Runs even when an assertion ends a test early, so suspension and the override never carry
    // into the next test.
    void TearDown() override
    {
        SuspendFsRedirection(false);
        ResetSystemInfoOverride();
    }
};

} // namespace

TEST_F(SystemInfoTest, Wow64PrefixReportsSixtyFourBitWindows7)
{
    EXPECT_NE(0, IsWow64());
    EXPECT_EQ(1, IsNative64Bit());

    uint32_t u4Major = 0, u4Minor = 0, u4Build = 0;
    ASSERT_EQ(0u, GetNtVersionNumbers(&u4Major, &u4Minor, &u4Build));
    EXPECT_EQ(6u, u4Major);
    EXPECT_EQ(1u, u4Minor);
    EXPECT_EQ(7601u, u4Build); // without the flag bits of the high word
    // Each output is optional.
    EXPECT_EQ(0u, GetNtVersionNumbers(nullptr, nullptr, nullptr));

    EXPECT_EQ(0x229u, GetOsVersionCode());
}

TEST_F(SystemInfoTest, SuspensionReachesTheNativeSystemFolder)
{
    const std::wstring strKernel32 = System32File(L"kernel32.dll");
    // Redirected, kernel32 reads as an I386 image; with suspension the native AMD64 image is read,
    // and resuming redirection brings back I386.
    ASSERT_EQ(IMAGE_FILE_MACHINE_I386, PeMachine(strKernel32));

    SuspendFsRedirection(true);
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, PeMachine(strKernel32));
    SuspendFsRedirection(false);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, PeMachine(strKernel32));
}

TEST_F(SystemInfoTest, ThirtyTwoBitWindowsLeavesRedirectionAlone)
{
    // A zero code leaves the version alone, as the next check shows; the override only claims
    // 32-bit Windows.
    SetSystemInfoOverride(true, 0);
    EXPECT_EQ(0, IsWow64());
    EXPECT_EQ(0, IsNative64Bit());
    EXPECT_EQ(0x229u, GetOsVersionCode()); // the version is not overridden

    const std::wstring strKernel32 = System32File(L"kernel32.dll");
    // On claimed 32-bit Windows suspension does nothing, so the file still reads as I386.
    SuspendFsRedirection(true);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, PeMachine(strKernel32));
    SuspendFsRedirection(false);

    ResetSystemInfoOverride();
    EXPECT_NE(0, IsWow64());
    EXPECT_EQ(1, IsNative64Bit());
}

TEST_F(SystemInfoTest, ForcedVersionCode)
{
    // Each forced code is returned unchanged, up to the largest uint32_t, and resetting brings
    // back the real code.
    for (uint32_t u4Code : {0x95u, 0x121u, 0x1000u, 0xFFFFFFFFu}) {
        SetSystemInfoOverride(false, u4Code);
        EXPECT_EQ(u4Code, GetOsVersionCode());
    }
    ResetSystemInfoOverride();
    EXPECT_EQ(0x229u, GetOsVersionCode());
}
