// The trace records of the XML layer and its callers, read back from the logger's
// file mode: exact lines where a failure is logged, nothing where it is not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "config/OvXml.h"
#include "config/UIConfig.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/config/LogCapture.h"
#include "tests/config/SampleConfig.h"
#include "tests/config/TestPaths.h"

using Lines = std::vector<std::string>;

// Expects exactly one line for each failing XML-layer call that logs, and none for calls that fail
// quietly; Take is expected to hand back the lines written since the previous Take.
TEST(ConfigLog, XmlLayerLines)
{
    CTestFolder folder;
    CLogCapture log;

    std::string strMissing = AnsiPath(folder.File(L"missing.xml"));
    OvXmlNode hDocument = nullptr;
    // A missing file is reported as a parse error, logged at error level with the path.
    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromFile(strMissing.c_str(), &hDocument));
    EXPECT_EQ(Lines{"OvXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in " + strMissing +
                    ": Failed to open file"},
              log.Take());
    std::vector<CLoggedRecord> records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(OV_LOG_ERROR, records[0].nLevel);

    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromMemory("<a><b></a>", 0, &hDocument));
    Lines lines = log.Take();
    ASSERT_EQ(1u, lines.size());
    // The line starts with the function name; only the parser's end-tag message inside it is
    // pinned down.
    EXPECT_EQ(0u, lines[0].find("OvXmlLoadFromMemory()->")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("Error reading end tag.")) << lines[0];

    ASSERT_EQ(0u, OvXmlLoadFromMemory("<!-- c --><files><file/><!-- d --><file src=\"\"/></files>", 0, &hDocument));
    OvXmlNode hFiles = nullptr, hMissing = nullptr, hComment = nullptr;
    ASSERT_EQ(0u, OvXmlGetSingleChild(hDocument, "files", &hFiles));
    // The child name " c " matches the leading comment's text, giving a comment node for the
    // not-an-element checks below.
    ASSERT_EQ(0u, OvXmlGetSingleChild(hDocument, " c ", &hComment));
    // No splash child still returns 0; hMissing then serves as the invalid handle in the calls
    // below.
    EXPECT_EQ(0u, OvXmlGetSingleChild(hFiles, "splash", &hMissing));
    OvXmlNode ahOne[1];
    uint32_t u4Count = 1;
    const char* pszValue = nullptr;
    OvXmlEncoding encoding;
    // Quiet: a missing child, a missing attribute, too small an array.
    EXPECT_EQ(OVXML_E_NO_ATTRIBUTE, OvXmlGetAttribute(hFiles, "src", &pszValue));
    // A one-slot array is too small for the children of files, which holds two file elements.
    EXPECT_EQ(OVXML_E_ARRAY_TOO_SMALL, OvXmlGetChildren(hFiles, ahOne, &u4Count));
    EXPECT_EQ(Lines{}, log.Take());

    // Each call below logs one line, in call order; the expected list matches them one for one.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(hMissing, "src", &pszValue));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(hMissing, &pszValue));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetSingleChild(hMissing, "x", &hMissing));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetChildren(hMissing, nullptr, &u4Count));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetEncoding(hMissing, &encoding));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlFree(hMissing));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromMemory(nullptr, 0, &hMissing));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromFile(nullptr, &hMissing));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(hComment, "src", &pszValue));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(hComment, &pszValue));
    // The document starts with a comment and has no XML declaration, so its encoding cannot be
    // read.
    EXPECT_EQ(OVXML_E_NO_DECLARATION, OvXmlGetEncoding(hFiles, &encoding));
    EXPECT_EQ((Lines{
                  "OvXmlGetAttribute()->Invalid parameter!",
                  "OvXmlGetClassName()->Invalid parameter!",
                  "OvXmlGetSingleChild()->Invalid parameter!",
                  "OvXmlGetChildren()->Invalid parameter!",
                  "OvXmlGetEncoding()->Invalid parameter!",
                  "OvXmlFree()->Invalid parameter!",
                  "OvXmlLoadFromMemory()->Invalid parameter!",
                  "OvXmlLoadFromFile()->Invalid parameter!",
                  "OvXmlGetAttribute()->Invalid parameter(Not an element)!",
                  "OvXmlGetClassName()->Invalid parameter(Not an element)!",
                  "OvXmlGetEncoding()->The xml document has no declaration!",
              }),
              log.Take());
    EXPECT_EQ(0u, OvXmlFree(hDocument));
}

TEST(ConfigLog, InstallConfigLeavesTheXmlLayersLine)
{
    CTestFolder folder;
    std::string strNoSplash = SampleConfig();
    size_t uAt = strNoSplash.find("<splash ");
    // Cuts the splash element from "<splash " through its closing "/>", the + 2 taking in the two
    // characters of "/>".
    strNoSplash.erase(uAt, strNoSplash.find("/>", uAt) + 2 - uAt);
    std::string strNoDest = SampleConfig();
    const std::string strDest = "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillNet.dll\"";
    strNoDest.erase(strNoDest.find(strDest), strDest.size());

    CLogCapture log;
    CInstallConfig config;
    ASSERT_TRUE(config.Load(CTextValue(folder.Write(L"nosplash.xml", strNoSplash).c_str(), 0)));
    EXPECT_FALSE(config.Parse());
    // Without splash, Parse fails and the only line is the XML layer's invalid-parameter message,
    // with none of CInstallConfig's own.
    EXPECT_EQ(Lines{"OvXmlGetAttribute()->Invalid parameter!"}, log.Take());

    ASSERT_TRUE(config.Load(CTextValue(folder.Write(L"nodest.xml", strNoDest).c_str(), 0)));
    // A file entry without dest also fails Parse, yet nothing is logged.
    EXPECT_FALSE(config.Parse());
    EXPECT_EQ(Lines{}, log.Take());
}

TEST(ConfigLog, UIConfigLines)
{
    // Load from the fixture folder itself: the signature covers the name only.
    std::wstring strPath = std::wstring(VANTOR_CONFIG_FIXTURES) + L"\\InstallConfig_EN.ini";
    CLogCapture log;
    CUIConfig config;
    // A successful load logs one info record naming the file path.
    ASSERT_TRUE(config.Load(strPath.c_str()));
    std::vector<CLoggedRecord> records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(OV_LOG_INFO, records[0].nLevel);
    EXPECT_EQ("CUIConfig::Load()->" + AnsiPath(strPath), records[0].strMessage);
    // Clears the load record so the next check sees only the lookups.
    log.Take();

    wchar_t szText[64];
    int32_t nCapacity = 64;
    EXPECT_FALSE(config.GetString(L"IDS_NOT_THERE", szText, nCapacity));
    int32_t nValue = 0;
    // GetConst on a missing name still returns true; each of the two missing lookups leaves one
    // GetClassName line.
    EXPECT_TRUE(config.GetConst(L"NotThere", nValue, 3));
    EXPECT_EQ(Lines({"OvXmlGetClassName()->Invalid parameter!", "OvXmlGetClassName()->Invalid parameter!"}),
              log.Take());

    // A missing file is refused before anything is logged.
    EXPECT_FALSE(config.Load((std::wstring(VANTOR_CONFIG_FIXTURES) + L"\\NoSuchFile.ini").c_str()));
    EXPECT_EQ(Lines{}, log.Take());
}
