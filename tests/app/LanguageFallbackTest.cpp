// A language file that does not load leaves the language loaded before in force: empty
// texts would become an empty product code, empty paths and empty captions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"

#ifndef VANTOR_GUARD_LANGUAGE_FILE
#error "the build names a signed language file"
#endif

namespace {

// Reads IDS_PRODUCT_CODE into a zeroed 128-character buffer, so a call that writes nothing gives
// an empty string; the test takes a non-empty code as the sign that a language is in force.
std::wstring ProductCode()
{
    wchar_t szCode[128] = {0};
    int32_t nCapacity = 128;
    GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szCode, nCapacity);
    return szCode;
}

TEST(LanguageFallback, AFileThatDoesNotLoadKeepsTheLanguageBefore)
{
    CTempDir dir;
    // English is the signed sample file; Traditional Chinese is damaged; Simplified
    // Chinese is missing.
    ASSERT_TRUE(CopyFileW(VANTOR_GUARD_LANGUAGE_FILE, (dir / L"InstallConfig_EN.ini").c_str(), FALSE));
    // The Traditional Chinese file exists, so its failure comes from the 600 bytes of 'x' it
    // holds, not from a missing path.
    ASSERT_TRUE(WriteBytes(dir / L"InstallConfig_TC.ini", std::string(600, 'x')));
    // The configuration names all three language files under the extract directory; no Simplified
    // Chinese file is written to the folder.
    std::string strConfig =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config name=\"InstallConfig\"><global><img>"
        "<logo src=\"\\PackageFiles\\Logo.png\" dest=\"$(ExtractDir)\\logo.png\"/>"
        "<ico src=\"\\PackageFiles\\Logo.ico\" dest=\"$(ExtractDir)\\logo.ico\"/>"
        "<splash src=\"\\PackageFiles\\Splash.bmp\" dest=\"$(ExtractDir)\\Splash.bmp\"/></img><lang>"
        "<cn src=\"\\PackageFiles\\InstallConfig_CN.ini\" dest=\"$(ExtractDir)\\InstallConfig_CN.ini\"/>"
        "<tc src=\"\\PackageFiles\\InstallConfig_TC.ini\" dest=\"$(ExtractDir)\\InstallConfig_TC.ini\"/>"
        "<en src=\"\\PackageFiles\\InstallConfig_EN.ini\" dest=\"$(ExtractDir)\\InstallConfig_EN.ini\"/>"
        "</lang><uninstall src=\"\" dest=\"$(ExtractDir)\\Uninstall.exe\"/></global>"
        "<install><files/><certs/><registry/><checkmodules/></install></config>\n";
    ASSERT_TRUE(WriteBytes(dir / L"InstallConfig.xml", strConfig));
    // The extract directory is set before Load and Parse, to the folder the language files were
    // written to.
    GetInstallConfig()->SetExtractDir(CTextValue(dir.Path().c_str(), 0));
    ASSERT_TRUE(GetInstallConfig()->Load(CTextValue((dir / L"InstallConfig.xml").c_str(), 0)));
    ASSERT_TRUE(GetInstallConfig()->Parse());

    CPackageParser parser;
    // Index 1 is the one expected to load; GetLanguage reports 1 afterwards, and English is the
    // one file here that can load.
    EXPECT_TRUE(parser.GetInstallCfgFile(1));
    ASSERT_TRUE(GetUIConfig()->IsLoaded());
    std::wstring strCode = ProductCode();
    ASSERT_FALSE(strCode.empty());

    // Both indexes fail in turn, 2 then 0; after each, the UI configuration stays loaded with the
    // same product code and the language index stays 1.
    for (int32_t nBroken : {2, 0}) {
        SCOPED_TRACE(nBroken);
        EXPECT_FALSE(parser.GetInstallCfgFile(nBroken));
        EXPECT_TRUE(GetUIConfig()->IsLoaded());
        EXPECT_EQ(ProductCode(), strCode);
        int32_t nLanguage = -1;
        EXPECT_TRUE(parser.GetLanguage(nLanguage));
        EXPECT_EQ(nLanguage, 1);
    }
}

}  // namespace
