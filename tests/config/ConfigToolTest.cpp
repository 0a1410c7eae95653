// vantor-inspect config/string/const/path: run as a separate program on fixtures,
// the way a developer uses it.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <string>

#include "tests/config/ConfigTestUtil.h"
#include "tests/config/TestPaths.h"
#include "tests/config/ToolRun.h"
#include "tests/config/SampleConfig.h"
#include "util/SystemInfo.h"

namespace {

// Only the first three characters are used by the test, the drive root, e.g. "C:\" from
// "C:\Windows".
std::string WindowsDirAnsi()
{
    char szDir[MAX_PATH] = {0};
    GetSystemWindowsDirectoryA(szDir, MAX_PATH);
    return szDir;
}

}  // namespace

TEST(InspectConfig, SampleDocument)
{
    CTestFolder folder;
    std::wstring strPath = folder.Write(L"InstallConfig.xml", SampleConfig());
    // The tool gets the quoted document path and then the extract directory "C:\W\"; the expected
    // destinations such as "C:\W\logo.png" show that its trailing backslash is not doubled.
    CInspectResult result = RunInspect(L"config \"" + strPath + L"\" C:\\W\\");
    ASSERT_EQ(0u, result.u4ExitCode) << result.strErr;

    // On 64-bit Windows the 32-bit Program Files folder is expected, e.g. "C:\Program Files
    // (x86)\QuillAssist\", otherwise "C:\Program Files\QuillAssist\".
    const std::string strPf =
        WindowsDirAnsi().substr(0, 3) + (IsNative64Bit() ? "Program Files (x86)" : "Program Files") + "\\QuillAssist\\";
    const std::string strRes = "\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\";
    // Each output line has four tab-separated fields (role, source, destination, flags), with "-"
    // when no flag is set; the uninstall entry has an empty source field.
    std::string strExpected =
        "logo\t" + strRes + "Logo.png\tC:\\W\\logo.png\t-\n"
        "ico\t" + strRes + "ManagerTool.ico\tC:\\W\\logo.ico\t-\n"
        "splash\t" + strRes + "Splash.bmp\tC:\\W\\Splash.bmp\t-\n"
        "cn\t\\PackageFiles\\InstallConfig_CN.ini\tC:\\W\\PackageFiles\\InstallConfig_CN.ini\t-\n"
        "tc\t\\PackageFiles\\InstallConfig_TC.ini\tC:\\W\\PackageFiles\\InstallConfig_TC.ini\t-\n"
        "en\t\\PackageFiles\\InstallConfig_EN.ini\tC:\\W\\PackageFiles\\InstallConfig_EN.ini\t-\n"
        "uninstall\t\t" + strPf + "Uninstall.exe\t-\n";
    // SampleFileNames ends with a null pointer; one "file" line is expected per name, in that
    // order, after the seven fixed roles.
    for (const char* const* ppszName = SampleFileNames(); *ppszName; ++ppszName)
        strExpected += std::string("file\t\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\") + *ppszName + "\t" + strPf +
                       *ppszName + "\t-\n";
    EXPECT_EQ(strExpected, result.strOut);
}

TEST(InspectConfig, FlagsAndFailures)
{
    CTestFolder folder;
    std::string strDocument = SampleConfig();
    // The new entry goes in just before the commented-out file element, so it is read as a live
    // entry among the sample's files.
    size_t uAt = strDocument.find("<!--<file");
    strDocument.insert(uAt, "<file src=\"s\" dest=\"d\" share=\"TRUE\" is64Bit=\"true\" needRegister=\"1\" "
                            "equalVersionNoCopy=\"True\"/>");
    std::wstring strPath = folder.Write(L"flags.xml", strDocument);
    CInspectResult result = RunInspect(L"config \"" + strPath + L"\"");
    ASSERT_EQ(0u, result.u4ExitCode) << result.strErr;
    // needRegister="1" is absent from the flag list because only the word true sets a flag, and
    // the flags are expected in this fixed order whatever the attribute order.
    EXPECT_NE(std::string::npos, result.strOut.find("\nfile\ts\td\tis64Bit,share,equalVersionNoCopy\n"))
        << result.strOut;
    // Without an extract directory the macro expands to nothing.
    EXPECT_EQ(0u, result.strOut.find("logo\t\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\Logo.png\t\\logo.png\t-\n"))
        << result.strOut;

    // Every failure case must give exit code 1, print nothing on standard output and name its
    // reason on standard error.
    const struct {
        const char* pszDocument;  // null: no file at all
        const char* pszReason;
    } cases[] = {
        {nullptr, "Failed to open file"},
        {"<config><global></config>", "Error"},
        {"<?xml version=\"1.0\"?><config><global/></config>", "config/global/img"},
    };
    for (const auto& c : cases) {
        // A null document means a path that is never written, so opening it fails.
        std::wstring strFile = c.pszDocument ? folder.Write(L"bad.xml", c.pszDocument) : folder.File(L"none.xml");
        result = RunInspect(L"config \"" + strFile + L"\"");
        EXPECT_EQ(1u, result.u4ExitCode);
        EXPECT_EQ("", result.strOut);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszReason)) << result.strErr;
    }

    std::string strNoDest = SampleConfig();
    uAt = strNoDest.find("dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillNet.dll\"");
    strNoDest.erase(uAt, strlen("dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillNet.dll\""));
    result = RunInspect(L"config \"" + folder.Write(L"nodest.xml", strNoDest) + L"\"");
    EXPECT_EQ(1u, result.u4ExitCode);
    // The error names the entry that lacks dest by its number among the file entries.
    EXPECT_NE(std::string::npos, result.strErr.find("attribute dest of file entry 7")) << result.strErr;
}
