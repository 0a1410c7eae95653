// The trace lines of the walks and of GetFileVersion, read back from the log file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/util/UtilTestFiles.h"
#include "util/Utils.h"

namespace {

// Copies each wide character into a char by truncation, so text built from a path matches the
// logged line only when the path is ASCII.
std::string Narrow(const std::wstring& str)
{
    return std::string(str.begin(), str.end());  // the test paths are ASCII
}

TEST(UtilsLog, WalksLogEveryFolderAndTheFilesTheyMeet)
{
    // One sub-folder holding one file gives each walk exactly three things to log: the root it
    // enters, the folder it meets and the file inside it.
    CTempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
    ASSERT_TRUE(WriteTextFile(dir / L"sub\\f.txt"));
    const std::string strRoot = Narrow(dir.Path()) + "\\";
    CLogCapture log;

    // Both walks get the root with its trailing backslash, as the expected log lines show;
    // IsEmptyDirectory answers 0 because sub\f.txt is a file.
    EXPECT_EQ(0, IsEmptyDirectory((dir.Path() + L"\\").c_str()));
    FindFiles((dir.Path() + L"\\").c_str());

    EXPECT_TRUE(log.Contains("Enter IsEmptyDirectory(" + strRoot + ")..."));
    EXPECT_TRUE(log.Contains("IsEmptyDirectory()->Find directory: " + strRoot + "sub\\"));
    EXPECT_TRUE(log.Contains("Enter IsEmptyDirectory(" + strRoot + "sub\\)..."));
    EXPECT_TRUE(log.Contains("IsEmptyDirectory()->Find file: " + strRoot + "sub\\f.txt"));
    EXPECT_TRUE(log.Contains("Enter FindFiles(" + strRoot + ")..."));
    EXPECT_TRUE(log.Contains("FindFiles()->Find directory: " + strRoot + "sub\\"));
    EXPECT_TRUE(log.Contains("FindFiles()->Find file: " + strRoot + "sub\\f.txt"));
}

TEST(UtilsLog, GetFileVersionLogsSuccessAndEachFailure)
{
    const std::wstring strComma = BesideTest(L"ver_comma.dll");
    const std::wstring strNoString = BesideTest(L"ver_nostring.dll");
    CLogCapture log;
    wchar_t szVersion[64];
    uint32_t u4Capacity = 64;

    // The first call has the full 64-character buffer and succeeds, so its success line carries
    // the version text itself.
    ASSERT_EQ(1, GetFileVersion(strComma.c_str(), szVersion, &u4Capacity));
    EXPECT_TRUE(log.Contains("GetFileVersion()->Got version of file: " + Narrow(strComma) + ", version: 6.1.7601.17514"));

    GetFileVersion(BesideTest(L"ver_none.dll").c_str(), szVersion, &u4Capacity);
    EXPECT_TRUE(log.Contains("GetFileVersion()->Failed to call VerQueryValue to get lang and code page, last error: "));

    GetFileVersion(strNoString.c_str(), szVersion, &u4Capacity);
    EXPECT_TRUE(log.Contains("GetFileVersion()->Failed to get version of file: " + Narrow(strNoString) + ", last error: "));

    // A capacity of 14 is exactly the length of 6.1.7601.17514 with no room for the terminator, so
    // this call fails; a count of 1 shows the failure line for strComma came from this call alone.
    u4Capacity = 14;
    EXPECT_EQ(0, GetFileVersion(strComma.c_str(), szVersion, &u4Capacity));
    EXPECT_EQ(1, log.Count("GetFileVersion()->Failed to get version of file: " + Narrow(strComma) + ", last error: 122"));
}

TEST(UtilsLog, GetCurrentVersionLogsAMissingProductAndANullCode)
{
    CLogCapture log;
    uint32_t u4Capacity = 0;
    int bInstalled = 0;
    // A product code with no uninstall entry is a success (1) that logs it is not installed, while
    // a null code fails (0) with its own line.
    EXPECT_EQ(1, GetCurrentVersion(L"{VantorTest-never-installed}", nullptr, &u4Capacity, &bInstalled));
    EXPECT_EQ(0, GetCurrentVersion(nullptr, nullptr, &u4Capacity, &bInstalled));
    EXPECT_TRUE(log.Contains("GetCurrentVersion()->Product has not been installed!"));
    EXPECT_TRUE(log.Contains("GetCurrentVersion()->Parameter pszProductcode can not be NULL!"));
}

}  // namespace
