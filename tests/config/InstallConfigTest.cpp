// The install configuration model: the sample document, missing parts, flags and
// the accessors. Paths are checked against the Windows directory of the machine.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <string>
#include <random>
#include <thread>

#include "config/InstallConfig.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/config/SampleConfig.h"
#include "util/SystemInfo.h"

namespace {

// Only the drive root, the first three characters, is used by the tests.
std::wstring WindowsDir()
{
    wchar_t szDir[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szDir, MAX_PATH);
    return szDir;
}

std::wstring Widen(const char* psz)
{
    // Widens through CTextValue with code page 0, the code page the entries report, so expected
    // and actual text go through the same conversion.
    return CTextValue(psz, 0).GetWide();
}

// Removes the first element that starts with pszStart, up to and including its "/>".
std::string Without(std::string strDocument, const char* pszStart)
{
    // If the start text is absent, find("/>", npos) also gives npos, so the failure is recorded
    // and the document comes back unchanged.
    size_t uBegin = strDocument.find(pszStart);
    size_t uEnd = strDocument.find("/>", uBegin);
    EXPECT_NE(std::string::npos, uBegin) << pszStart;
    if (uBegin != std::string::npos && uEnd != std::string::npos)
        strDocument.erase(uBegin, uEnd + 2 - uBegin);
    return strDocument;
}

std::string Replace(std::string strDocument, const std::string& strOld, const std::string& strNew)
{
    // Only the first occurrence is replaced; a missing old text is recorded as a failure and
    // leaves the document as it was.
    size_t uAt = strDocument.find(strOld);
    EXPECT_NE(std::string::npos, uAt) << strOld;
    if (uAt != std::string::npos)
        strDocument.replace(uAt, strOld.size(), strNew);
    return strDocument;
}

// A document with the sample's global part and the given content of files.
std::string WithFiles(const std::string& strFiles)
{
    std::string strDocument = SampleConfig();
    // Both tags must be in the sample: everything up to and including "<files>" and from
    // "</files>" on is kept, and only the content between is swapped.
    size_t uBegin = strDocument.find("<files>") + strlen("<files>");
    size_t uEnd = strDocument.find("</files>");
    return strDocument.replace(uBegin, uEnd - uBegin, strFiles);
}

class InstallConfigTest : public ::testing::Test {
protected:
    // Writes the document, loads and parses it; the result of Parse.
    bool LoadAndParse(const std::string& strDocument, const wchar_t* pszExtractDir = L"C:\\ProgramData\\W\\")
    {
        std::wstring strPath = _folder.Write(L"InstallConfig.xml", strDocument);
        // A null directory skips SetExtractDir, so the configuration keeps whatever extract
        // directory it already had.
        if (pszExtractDir)
            _config.SetExtractDir(CTextValue(pszExtractDir, 0));
        // A failed Load is recorded but Parse still runs, so a test can check how Parse behaves
        // after it.
        EXPECT_TRUE(_config.Load(CTextValue(strPath.c_str(), 0)));
        return _config.Parse();
    }

    CTestFolder _folder;
    CInstallConfig _config;
};

}  // namespace

TEST_F(InstallConfigTest, SampleDocumentParses)
{
    ASSERT_TRUE(LoadAndParse(SampleConfig()));

    // The fixture passes "C:\ProgramData\W\" with a trailing backslash, yet the destinations below
    // have a single backslash before the file name.
    const std::wstring strExtract = L"C:\\ProgramData\\W";
    const std::wstring strRes = L"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\";
    const std::wstring strProgramFiles =
        WindowsDir().substr(0, 3) + (IsNative64Bit() ? L"Program Files (x86)" : L"Program Files");
    const struct {
        const char* pszRole;
        std::wstring strSrc;
        std::wstring strDest;
    } expected[] = {
        {"logo", strRes + L"Logo.png", strExtract + L"\\logo.png"},
        {"ico", strRes + L"ManagerTool.ico", strExtract + L"\\logo.ico"},
        {"splash", strRes + L"Splash.bmp", strExtract + L"\\Splash.bmp"},
        {"cn", L"\\PackageFiles\\InstallConfig_CN.ini", strExtract + L"\\PackageFiles\\InstallConfig_CN.ini"},
        {"tc", L"\\PackageFiles\\InstallConfig_TC.ini", strExtract + L"\\PackageFiles\\InstallConfig_TC.ini"},
        {"en", L"\\PackageFiles\\InstallConfig_EN.ini", strExtract + L"\\PackageFiles\\InstallConfig_EN.ini"},
        {"uninstall", L"", strProgramFiles + L"\\QuillAssist\\Uninstall.exe"},
    };
    // The slots follow the order of expected[]: language ids 0, 2 and 1 give the cn, tc and en
    // files.
    CInstallFileInfo entries[7];
    EXPECT_TRUE(_config.GetLogo(entries[0]));
    EXPECT_TRUE(_config.GetIcon(entries[1]));
    EXPECT_TRUE(_config.GetSplash(entries[2]));
    EXPECT_TRUE(_config.GetLanguageFile(0, entries[3]));
    EXPECT_TRUE(_config.GetLanguageFile(2, entries[4]));
    EXPECT_TRUE(_config.GetLanguageFile(1, entries[5]));
    EXPECT_TRUE(_config.GetUninstaller(entries[6]));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(expected[i].pszRole);
        EXPECT_EQ(expected[i].strSrc, entries[i].src.GetWide());
        EXPECT_EQ(expected[i].strDest, entries[i].dest.GetWide());
        // Every destination must report code page 0.
        EXPECT_EQ(0u, entries[i].dest.GetCodePage());
        EXPECT_FALSE(entries[i].is64Bit || entries[i].needRegister || entries[i].share ||
                     entries[i].equalVersionNoCopy);
    }

    // One entry per file element that is not commented out, in document order.
    CInstallFileList files;
    CInstallFileInfo stale;
    // A stale entry is put in first; the size check below then shows that GetFiles clears the list
    // before filling it.
    files.Add(stale);
    EXPECT_TRUE(_config.GetFiles(files));
    const char* const* ppszNames = SampleFileNames();
    int nExpected = 0;
    // Counts the names up to the terminating null pointer.
    while (ppszNames[nExpected])
        ++nExpected;
    ASSERT_EQ(nExpected, files.GetSize());
    for (int i = 0; i < nExpected; ++i) {
        std::wstring strName = Widen(ppszNames[i]);
        EXPECT_EQ(L"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\" + strName, files[i].src.GetWide());
        EXPECT_EQ(strProgramFiles + L"\\QuillAssist\\" + strName, files[i].dest.GetWide());
        EXPECT_FALSE(files[i].is64Bit || files[i].needRegister || files[i].share || files[i].equalVersionNoCopy);
    }
}

TEST_F(InstallConfigTest, SampleUninstallerOn64BitWindows)
{
    // On 32-bit Windows there is no "(x86)" folder to check, so the test is skipped.
    if (!IsNative64Bit())
        GTEST_SKIP() << "needs 64-bit Windows";
    ASSERT_TRUE(LoadAndParse(SampleConfig()));
    CInstallFileInfo info;
    _config.GetUninstaller(info);
    EXPECT_EQ(WindowsDir().substr(0, 3) + L"Program Files (x86)\\QuillAssist\\Uninstall.exe", info.dest.GetWide());
}

TEST_F(InstallConfigTest, MissingRequiredPartFailsParse)
{
    // Each case removes or renames one required part while keeping the XML well formed, so Load
    // succeeds and only Parse must fail; names are matched case-sensitively, as "Install" and
    // "Config" show.
    const struct {
        const char* pszWhat;
        std::string strDocument;
    } cases[] = {
        {"logo", Without(SampleConfig(), "<logo ")},
        {"ico", Without(SampleConfig(), "<ico ")},
        {"splash", Without(SampleConfig(), "<splash ")},
        {"cn", Without(SampleConfig(), "<cn ")},
        {"tc", Without(SampleConfig(), "<tc ")},
        {"en", Without(SampleConfig(), "<en ")},
        {"uninstall", Without(SampleConfig(), "<uninstall ")},
        {"logo src", Replace(SampleConfig(), "<logo src=", "<logo source=")},
        {"uninstall dest", Replace(SampleConfig(), "src=\"\" dest=", "src=\"\" target=")},
        {"file dest", Replace(SampleConfig(), "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillNet.dll\"", "")},
        {"file src", Replace(SampleConfig(), "src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Assist.dll\"", "")},
        {"files", Replace(Replace(SampleConfig(), "<files>", "<filez>"), "</files>", "</filez>")},
        {"install", Replace(Replace(SampleConfig(), "<install>", "<Install>"), "</install>", "</Install>")},
        {"config", Replace(Replace(SampleConfig(), "<config ", "<Config "), "</config>", "</Config>")},
        {"img", Replace(Replace(SampleConfig(), "<img>", "<image>"), "</img>", "</image>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh configuration for each case, so nothing parsed in an earlier case can make Parse
        // succeed.
        CInstallConfig config;
        std::wstring strPath = _folder.Write(L"broken.xml", c.strDocument);
        ASSERT_TRUE(config.Load(CTextValue(strPath.c_str(), 0)));
        EXPECT_FALSE(config.Parse());
    }
}

TEST_F(InstallConfigTest, ParseNeedsALoadedDocument)
{
    // Parse fails before any Load, and also after a load of a missing file or of malformed XML.
    EXPECT_FALSE(_config.Parse());
    EXPECT_FALSE(_config.Load(CTextValue(_folder.File(L"missing.xml").c_str(), 0)));
    EXPECT_FALSE(_config.Parse());
    std::wstring strPath = _folder.Write(L"broken.xml", "<config><global></config>");
    EXPECT_FALSE(_config.Load(CTextValue(strPath.c_str(), 0)));
    EXPECT_FALSE(_config.Parse());

    // A failed load after a good one leaves nothing to parse.
    ASSERT_TRUE(LoadAndParse(SampleConfig()));
    // The failed load discards the document that parsed before it, so Parse fails again.
    EXPECT_FALSE(_config.Load(CTextValue(_folder.File(L"missing.xml").c_str(), 0)));
    EXPECT_FALSE(_config.Parse());
}

TEST_F(InstallConfigTest, FlagsAreSetOnlyByTrueInAnyCase)
{
    const struct {
        const char* pszValue;
        bool bSet;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"tRuE", true},   {"1", false},
                 {"yes", false}, {"", false},    {"false", false}, {" true", false}, {"truex", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszValue);
        std::string strValue = c.pszValue;
        CInstallConfig config;
        std::string strFiles = "<file src=\"a\" dest=\"b\" is64Bit=\"" + strValue + "\" needRegister=\"" + strValue +
                               "\" share=\"" + strValue + "\" equalVersionNoCopy=\"" + strValue + "\"/>"
                               "<file src=\"c\" dest=\"d\" share=\"" + strValue + "\"/>";
        std::wstring strPath = _folder.Write(L"flags.xml", WithFiles(strFiles));
        ASSERT_TRUE(config.Load(CTextValue(strPath.c_str(), 0)));
        ASSERT_TRUE(config.Parse());
        CInstallFileList files;
        config.GetFiles(files);
        ASSERT_EQ(2, files.GetSize());
        EXPECT_EQ(c.bSet, files[0].is64Bit);
        EXPECT_EQ(c.bSet, files[0].needRegister);
        EXPECT_EQ(c.bSet, files[0].share);
        EXPECT_EQ(c.bSet, files[0].equalVersionNoCopy);
        EXPECT_EQ(c.bSet, files[1].share);
        EXPECT_FALSE(files[1].is64Bit || files[1].needRegister || files[1].equalVersionNoCopy);
    }
}

TEST_F(InstallConfigTest, AnyElementUnderFilesIsAFileEntry)
{
    // A comment, stray text and elements named dll and File all sit under files; only the three
    // elements become entries, and "$(ExtractDir)\x" expands to "C:\ProgramData\W\x".
    ASSERT_TRUE(LoadAndParse(WithFiles("\n<!-- c --><dll src=\"x\" dest=\"$(ExtractDir)\\x\"/>text"
                                       "<File src=\"y\" dest=\"y2\"/><file src=\"\" dest=\"\"/>")));
    CInstallFileList files;
    _config.GetFiles(files);
    ASSERT_EQ(3, files.GetSize());
    EXPECT_EQ(std::wstring(L"x"), files[0].src.GetWide());
    EXPECT_EQ(std::wstring(L"C:\\ProgramData\\W\\x"), files[0].dest.GetWide());
    EXPECT_EQ(std::wstring(L"y2"), files[1].dest.GetWide());
    // Empty values are accepted as empty paths.
    EXPECT_TRUE(files[2].src.IsEmpty());
    EXPECT_TRUE(files[2].dest.IsEmpty());

    // No element under files: an empty list.
    ASSERT_TRUE(LoadAndParse(WithFiles("\n\t\t\t<!-- nothing -->\n\t\t")));
    // The same list is filled again and ends up empty, so GetFiles does not keep the three earlier
    // entries.
    _config.GetFiles(files);
    EXPECT_EQ(0, files.GetSize());
}

TEST_F(InstallConfigTest, AnEntryThatCannotBeReadKeepsTheEntriesBeforeIt)
{
    // The third entry lacks dest, so Parse fails; the two entries before it stay in the list and
    // the one after it is never added.
    EXPECT_FALSE(LoadAndParse(WithFiles("<file src=\"a\" dest=\"b\"/><file src=\"c\" dest=\"d\"/>"
                                        "<file src=\"e\"/><file src=\"f\" dest=\"g\"/>")));
    CInstallFileList files;
    _config.GetFiles(files);
    ASSERT_EQ(2, files.GetSize());
    EXPECT_EQ(std::wstring(L"a"), files[0].src.GetWide());
    EXPECT_EQ(std::wstring(L"d"), files[1].dest.GetWide());
}

TEST_F(InstallConfigTest, ACopyOfTheListKeepsItsPathsWhenTheConfigurationIsReadAgain)
{
    ASSERT_TRUE(LoadAndParse(WithFiles("<file src=\"a\" dest=\"$(ExtractDir)\\a\"/>")));
    CInstallFileList first;
    _config.GetFiles(first);
    // The second read uses "D:\Other" without a trailing backslash and still gives "D:\Other\b".
    ASSERT_TRUE(LoadAndParse(WithFiles("<file src=\"b\" dest=\"$(ExtractDir)\\b\"/>"), L"D:\\Other"));
    CInstallFileList second;
    _config.GetFiles(second);
    ASSERT_EQ(1, first.GetSize());
    ASSERT_EQ(1, second.GetSize());
    EXPECT_EQ(std::wstring(L"a"), first[0].src.GetWide());
    // The first list still holds its own paths after the configuration was loaded and parsed
    // again, in wide form and in ANSI form.
    EXPECT_EQ(std::wstring(L"C:\\ProgramData\\W\\a"), first[0].dest.GetWide());
    EXPECT_STREQ("C:\\ProgramData\\W\\a", first[0].dest.GetAnsi());
    EXPECT_EQ(std::wstring(L"D:\\Other\\b"), second[0].dest.GetWide());
}

TEST_F(InstallConfigTest, LanguageFileByLanguageId)
{
    ASSERT_TRUE(LoadAndParse(SampleConfig()));
    const struct {
        int32_t nId;
        const wchar_t* pszName;
    } cases[] = {{0, L"CN"}, {2, L"TC"}, {1, L"EN"}, {5, L"EN"}, {10, L"EN"}, {-1, L"EN"}, {3, L"EN"}};
    for (const auto& c : cases) {
        CInstallFileInfo info;
        EXPECT_TRUE(_config.GetLanguageFile(c.nId, info));
        EXPECT_EQ(std::wstring(L"\\PackageFiles\\InstallConfig_") + c.pszName + L".ini", info.src.GetWide()) << c.nId;
    }
}

TEST_F(InstallConfigTest, ExtractDirBeforeItIsSetIsEmpty)
{
    // No extract directory is set, so "$(ExtractDir)" expands to nothing and only "\logo.png"
    // remains.
    ASSERT_TRUE(LoadAndParse(SampleConfig(), nullptr));
    CInstallFileInfo info;
    _config.GetLogo(info);
    EXPECT_EQ(std::wstring(L"\\logo.png"), info.dest.GetWide());
}

TEST_F(InstallConfigTest, AnsiAttributeValues)
{
    // Attribute values are read in the ANSI code page whatever the declaration says:
    // an e-acute in code page 1252 under an en_US system, a Chinese character in 936
    // under zh_CN.
    const char* pszBytes = GetACP() == 936 ? "\xD6\xD0" : "\xE9";
    std::wstring strExpected = Widen(pszBytes);
    // The bytes must widen to one character in the current ANSI code page; otherwise the test
    // stops here.
    ASSERT_EQ(1u, strExpected.size());
    ASSERT_TRUE(LoadAndParse(WithFiles(std::string("<file src=\"a\" dest=\"C:\\") + pszBytes + "\"/>")));
    CInstallFileList files;
    _config.GetFiles(files);
    ASSERT_EQ(1, files.GetSize());
    EXPECT_EQ(L"C:\\" + strExpected, files[0].dest.GetWide());
    // GetAnsi hands back the original bytes, not a re-encoded form.
    EXPECT_STREQ((std::string("C:\\") + pszBytes).c_str(), files[0].dest.GetAnsi());
}

TEST(InstallConfigSingle, OneInstanceForEveryCaller)
{
    // Four threads ask for the instance at the same time; all must get the same non-null pointer,
    // and a later call from the test thread must too.
    CInstallConfig* apSeen[4] = {nullptr, nullptr, nullptr, nullptr};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&apSeen, i] { apSeen[i] = GetInstallConfig(); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(nullptr, apSeen[0]);
    for (CInstallConfig* pSeen : apSeen)
        EXPECT_EQ(apSeen[0], pSeen);
    EXPECT_EQ(apSeen[0], GetInstallConfig());
}

namespace {

// Damaged documents (cut short, bytes changed, markup characters dropped in) load
// or not, parse or not, but never crash or hang the reader.
TEST_F(InstallConfigTest, RandomDamageNeverCrashes)
{
    const std::string strGood = SampleConfig();
    // sizeof minus one below leaves out the terminating NUL, so only the listed markup characters
    // are picked.
    const char markup[] = "<>/=\"'&!?-$()\\ \t\n";
    // A fixed seed makes the damage the same on every run, so a crash can be reproduced.
    std::mt19937 rng(20261213);
    int nParsed = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string strDocument = strGood;
        // One to five damage steps per round; the loop stops early once truncation or erasure has
        // emptied the document.
        int nDamage = 1 + (int)(rng() % 5);
        for (int d = 0; d < nDamage && !strDocument.empty(); ++d) {
            size_t uAt = rng() % strDocument.size();
            // The four kinds of damage are truncation, a random byte, a markup character and
            // erasing up to 63 bytes.
            switch (rng() % 4) {
            case 0:
                strDocument.resize(uAt);
                break;
            case 1:
                strDocument[uAt] = (char)rng();
                break;
            case 2:
                strDocument[uAt] = markup[rng() % (sizeof(markup) - 1)];
                break;
            default:
                strDocument.erase(uAt, rng() % 64);
                break;
            }
        }
        std::wstring strPath = _folder.Write(L"Damaged.xml", strDocument);
        CInstallConfig config;
        // An extract directory is set so destinations using "$(ExtractDir)" expand while the
        // damaged document is parsed.
        config.SetExtractDir(CTextValue(L"C:\\W", 0));
        // GetFiles is only called when Parse succeeded, and must then succeed too.
        if (config.Load(CTextValue(strPath.c_str(), 0)) && config.Parse()) {
            ++nParsed;
            CInstallFileList files;
            EXPECT_TRUE(config.GetFiles(files));
        }
    }
    // Damage inside text and attribute values leaves documents that still parse.
    EXPECT_GT(nParsed, 0);
}

}  // namespace
