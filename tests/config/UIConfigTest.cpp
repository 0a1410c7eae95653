// The UI tables of signed language files made at build time (fixtures/*.xml signed
// by vantor-pack). Each test copies the files it loads to C:\<folder>\PackageFiles,
// under the names they were signed with, so relative paths have a known anchor.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config/UIConfig.h"
#include "tests/config/TestPaths.h"

namespace {

std::wstring Fixture(const wchar_t* pszName)
{
    return std::wstring(VANTOR_CONFIG_FIXTURES) + L"\\" + pszName;
}

class UIConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t szRoot[64];
        swprintf(szRoot, 64, L"C:\\VantorUi%lu", GetCurrentProcessId());
        _strRoot = szRoot;
        _strFolder = _strRoot + L"\\PackageFiles";
        CreateDirectoryW(_strRoot.c_str(), nullptr);
        CreateDirectoryW(_strFolder.c_str(), nullptr);
    }
    void TearDown() override
    {
        for (const std::wstring& strFile : _copies)
            DeleteFileW(strFile.c_str());
        RemoveDirectoryW(_strFolder.c_str());
        RemoveDirectoryW(_strRoot.c_str());
    }

    // Copies a signed fixture into the test folder, optionally under another name.
    std::wstring Copy(const wchar_t* pszName, const wchar_t* pszAs = nullptr)
    {
        std::wstring strTarget = _strFolder + L"\\" + (pszAs ? pszAs : pszName);
        EXPECT_TRUE(CopyFileW(Fixture(pszName).c_str(), strTarget.c_str(), FALSE))
            << "fixture missing: " << Narrow(Fixture(pszName));
        _copies.push_back(strTarget);
        return strTarget;
    }
    bool Load(const wchar_t* pszName) { return _config.Load(Copy(pszName).c_str()); }

    static std::string Narrow(const std::wstring& str) { return std::string(str.begin(), str.end()); }

    // GetString into a buffer of nCapacity characters; the capacity afterwards in *pnAfter.
    bool String(const wchar_t* pszKey, std::wstring& strText, int32_t nCapacity = 1024, int32_t* pnAfter = nullptr)
    {
        std::wstring strBuffer(nCapacity > 0 ? nCapacity : 1, L'#');
        int32_t n = nCapacity;
        bool bOk = _config.GetString(pszKey, &strBuffer[0], n);
        if (pnAfter)
            *pnAfter = n;
        strText = bOk ? std::wstring(strBuffer.c_str()) : std::wstring();
        EXPECT_EQ(bOk ? nCapacity : 0, n) << Narrow(pszKey);
        return bOk;
    }

    std::wstring _strRoot;
    std::wstring _strFolder;
    std::vector<std::wstring> _copies;
    CUIConfig _config;
};

}  // namespace

TEST_F(UIConfigTest, StringsExpandPropertiesAndLineBreaks)
{
    ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
    const struct {
        const wchar_t* pszKey;
        const wchar_t* pszText;
    } cases[] = {
        {L"IDS_WELCOME", L"Welcome to Quill Assist 2.1!\r\nPress Install.\r\n"},
        {L"IDS_NESTED", L"v[2.1]"},
        {L"IDS_CHINESE", L"\x4E2D\x6587 Quill Assist"},
        {L"IDS_SPACES", L"one two three"},
        {L"IDS_EMPTY", L""},
        {L"IDS_TEN", L"0123456789"},
        {L"IDS_BACKSLASHES", L"C:\r\new\\\r\n"},
    };
    for (const auto& c : cases) {
        std::wstring strText;
        EXPECT_TRUE(String(c.pszKey, strText)) << Narrow(c.pszKey);
        EXPECT_EQ(std::wstring(c.pszText), strText) << Narrow(c.pszKey);
    }
}

TEST_F(UIConfigTest, FailedStringsLeaveCapacityZero)
{
    ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
    const wchar_t* apszKeys[] = {
        L"IDS_NOT_THERE",         // no such key
        L"IDS_MISSING_PROPERTY",  // a reference to a property that is missing
        L"IDS_OPEN_REFERENCE",    // "$(" without ")"
        L"IDS_LONG_PROPERTY",     // a property of 128 characters or more
        L"IDS_SELF",              // regression: a property naming itself used to loop for ever
        L"IDS_PING",              // two properties naming each other
        L"IDS_GROW",              // a property that grows with each round
    };
    for (const wchar_t* pszKey : apszKeys) {
        std::wstring strText;
        EXPECT_FALSE(String(pszKey, strText)) << Narrow(pszKey);
    }

    // The capacity variable stays 0 for the next lookup until the caller resets it.
    wchar_t szBuffer[256];
    int32_t nCapacity = 256;
    EXPECT_FALSE(_config.GetString(L"IDS_MISSING_PROPERTY", szBuffer, nCapacity));
    EXPECT_EQ(0, nCapacity);
    EXPECT_FALSE(_config.GetString(L"IDS_WELCOME", szBuffer, nCapacity));
    nCapacity = 256;
    EXPECT_TRUE(_config.GetString(L"IDS_WELCOME", szBuffer, nCapacity));
    EXPECT_FALSE(_config.GetString(nullptr, szBuffer, nCapacity));
}

TEST_F(UIConfigTest, TextMustFitWithItsTerminator)
{
    ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
    std::wstring strText;
    EXPECT_TRUE(String(L"IDS_TEN", strText, 11));
    EXPECT_EQ(L"0123456789", strText);
    EXPECT_FALSE(String(L"IDS_TEN", strText, 10));

    // "[$(Ten)]" grows to "[abcdefghij]": the expanded text must fit as well.
    EXPECT_TRUE(String(L"IDS_TEN_IN_BRACKETS", strText, 13));
    EXPECT_EQ(L"[abcdefghij]", strText);
    EXPECT_FALSE(String(L"IDS_TEN_IN_BRACKETS", strText, 12));
    EXPECT_FALSE(String(L"IDS_TEN_IN_BRACKETS", strText, 8));
}

TEST_F(UIConfigTest, ConstForms)
{
    ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
    const struct {
        const wchar_t* pszKey;
        bool bOk;
        int32_t nValue;  // after a call with the value preset to -5 and default 7
    } cases[] = {
        {L"HideMainUi", true, 1},
        {L"Lower", true, 0xABCD},
        {L"Max", true, 0x7FFFFFFF},
        {L"Longer", true, 0x10},
        {L"Trailing", true, 0x1F},
        {L"NoPrefix", false, -5},
        {L"Short", false, -5},
        {L"BadDigit", false, -5},
        {L"Empty", false, -5},
        {L"TooLong", true, 7},
        {L"NotThere", true, 7},
    };
    for (const auto& c : cases) {
        int32_t nValue = -5;
        EXPECT_EQ(c.bOk, _config.GetConst(c.pszKey, nValue, 7)) << Narrow(c.pszKey);
        EXPECT_EQ(c.nValue, nValue) << Narrow(c.pszKey);
    }
}

TEST_F(UIConfigTest, PathsRelativeToTheLanguageFile)
{
    ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
    const struct {
        const wchar_t* pszKey;
        const wchar_t* pszPath;  // null: GetPath fails
    } cases[] = {
        {L"LogoPath", L"\\logo.png"},
        {L"Here", L"\\PackageFiles\\Res\\a.png"},
        {L"UpTwo", L"C:\\x.png"},
        {L"UpThree", nullptr},
        {L"UpThenDown", L"\\a\\..\\b.png"},
        {L"Absolute", L"D:\\Images\\logo.png"},
        {L"Plain", L"Res\\a.png"},
        {L"NotThere", nullptr},
    };
    for (const auto& c : cases) {
        wchar_t szPath[MAX_PATH];
        const int32_t nCapacity = MAX_PATH;
        bool bOk = _config.GetPath(c.pszKey, szPath, &nCapacity);
        EXPECT_EQ(c.pszPath != nullptr, bOk) << Narrow(c.pszKey);
        if (!c.pszPath || !bOk)
            continue;
        std::wstring strExpected = c.pszPath;
        if (strExpected[0] == L'\\')
            strExpected = _strRoot + strExpected;
        EXPECT_EQ(strExpected, szPath) << Narrow(c.pszKey);
    }

    // The result must fit the capacity with its terminator.
    std::wstring strLogo = _strRoot + L"\\logo.png";
    wchar_t szPath[MAX_PATH];
    int32_t nCapacity = (int32_t)strLogo.size() + 1;
    EXPECT_TRUE(_config.GetPath(L"LogoPath", szPath, &nCapacity));
    EXPECT_EQ(strLogo, szPath);
    nCapacity = (int32_t)strLogo.size();
    EXPECT_FALSE(_config.GetPath(L"LogoPath", szPath, &nCapacity));
    EXPECT_EQ((int32_t)strLogo.size(), nCapacity);
    EXPECT_FALSE(_config.GetPath(L"LogoPath", szPath, nullptr));
}

TEST_F(UIConfigTest, EncodingsOfTheDocument)
{
    std::wstring strText;
    // gb18030, with a key and a property in Chinese.
    ASSERT_TRUE(Load(L"Gb18030.ini"));
    EXPECT_TRUE(String(L"IDS_PRODUCT_NAME", strText));
    EXPECT_EQ(L"\x4E2D\x6587 \x5C5E\x6027", strText);
    EXPECT_TRUE(String(L"\x540D\x79F0", strText));
    EXPECT_EQ(L"\x952E", strText);
    // A character that only the four-byte form carries needs the system's GB18030
    // code page (Wine has none; the two-byte characters above still read right).
    if (IsValidCodePage(54936)) {
        EXPECT_TRUE(String(L"IDS_FOUR_BYTES", strText));
        EXPECT_EQ(L"\x00A5\x20AC", strText);
    }

    // gb2312 in capitals, read with code page 936 whatever the system's code page.
    ASSERT_TRUE(Load(L"Gb2312.ini"));
    EXPECT_TRUE(String(L"IDS_PRODUCT_NAME", strText));
    EXPECT_EQ(L"\x4E2D\x6587\x4EA7\x54C1", strText);

    // No encoding in the declaration: the system's ANSI code page.
    ASSERT_TRUE(Load(L"NoEncoding.ini"));
    EXPECT_TRUE(String(L"IDS_PRODUCT_NAME", strText));
    wchar_t szExpected[16] = {0};
    MultiByteToWideChar(CP_ACP, 0, "\xD6\xD0\xCE\xC4", -1, szExpected, 16);
    EXPECT_EQ(std::wstring(szExpected), strText);
    if (GetACP() == 936) {
        EXPECT_EQ(L"\x4E2D\x6587", strText);
    }
}

TEST_F(UIConfigTest, DocumentsThatDoNotLoad)
{
    const wchar_t* apszNames[] = {L"NoDeclaration.ini", L"CommentFirst.ini", L"Broken.ini"};
    for (const wchar_t* pszName : apszNames) {
        ASSERT_TRUE(Load(L"InstallConfig_EN.ini"));
        EXPECT_FALSE(Load(pszName)) << Narrow(pszName);
        // The earlier document is gone too.
        std::wstring strText;
        EXPECT_FALSE(String(L"IDS_TEN", strText));
        int32_t nValue = -5;
        EXPECT_FALSE(_config.GetConst(L"HideMainUi", nValue, 7));
        EXPECT_EQ(-5, nValue);
    }

    // A signed name is part of the signature: the same file under another name fails.
    EXPECT_FALSE(_config.Load(Copy(L"InstallConfig_EN.ini", L"InstallConfig_CN.ini").c_str()));
    EXPECT_FALSE(_config.Load((_strFolder + L"\\missing.ini").c_str()));
    EXPECT_FALSE(_config.Load(nullptr));

    // Without config the file loads, and its lookups fail (constants give the default).
    ASSERT_TRUE(Load(L"NoConfig.ini"));
    std::wstring strText;
    EXPECT_FALSE(String(L"IDS_OK", strText));
    int32_t nValue = -5;
    EXPECT_TRUE(_config.GetConst(L"HideMainUi", nValue, 7));
    EXPECT_EQ(7, nValue);
}

TEST(UIConfigSingle, UnloadedAndShared)
{
    CUIConfig config;
    wchar_t szBuffer[16];
    int32_t nCapacity = 16;
    EXPECT_FALSE(config.GetString(L"IDS_OK", szBuffer, nCapacity));
    EXPECT_EQ(0, nCapacity);
    int32_t nValue = -5;
    EXPECT_FALSE(config.GetConst(L"HideMainUi", nValue, 7));
    EXPECT_EQ(-5, nValue);
    const int32_t nPathCapacity = 16;
    EXPECT_FALSE(config.GetPath(L"LogoPath", szBuffer, &nPathCapacity));

    ASSERT_NE(nullptr, GetUIConfig());
    EXPECT_EQ(GetUIConfig(), GetUIConfig());
}

// Run once per system language (LANG) by CTest; other languages are skipped.
TEST(SystemLanguage, FollowsTheSystemLanguage)
{
    const struct {
        const char* pszLang;
        int32_t nId;
    } table[] = {
        {"zh_CN", 0}, {"zh_TW", 2}, {"zh_HK", 2}, {"zh_SG", 2}, {"zh_MO", 2}, {"en_US", 1},
        {"es_ES", 1}, {"fr_FR", 3}, {"ru_RU", 4}, {"ja_JP", 5}, {"id_ID", 6}, {"de_DE", 7},
        {"ar_SA", 8}, {"ko_KR", 9}, {"kk_KZ", 10},
    };
    const char* pszLang = getenv("LANG");
    std::string strLang = pszLang ? std::string(pszLang).substr(0, 5) : "";
    const int32_t* pnExpected = nullptr;
    for (const auto& row : table) {
        if (strLang == row.pszLang)
            pnExpected = &row.nId;
    }
    if (!pnExpected)
        GTEST_SKIP() << "no expectation for LANG=" << (pszLang ? pszLang : "");

    int32_t nId = -1;
    EXPECT_EQ(0u, GetSystemLanguageId(&nId));
    EXPECT_EQ(*pnExpected, nId) << "LANG=" << pszLang << ", system language 0x" << std::hex
                                << GetSystemDefaultLangID();
    EXPECT_EQ(0xE0600007u, GetSystemLanguageId(nullptr));
}
