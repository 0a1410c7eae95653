// The program's own texts (the about box, the start-up notices without a language
// file) follow the language in force: the loaded language file's, else the system's.
#include <gtest/gtest.h>

#include <string>

#include "ui/ResourceIds.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/ProgramTexts.h"

namespace {
const DWORD kWaitMs = 15000;

// True when every character is at most 0x7E, so an empty string counts as ASCII and any character
// from 0x7F up makes it false.
bool IsAscii(const std::wstring& strText)
{
    for (wchar_t ch : strText)
        if (ch > 0x7E)
            return false;
    return true;
}

// Every text exists in each language; the English ones need no glyph beyond ASCII, so
// any system font shows them (the Chinese ones showed as empty squares there).
TEST(ProgramTexts, EveryTextInEachLanguage)
{
    // Walks each id from 0 up to TextCount, the first value past the last text.
    for (int nText = 0; nText < TextCount; ++nText) {
        SCOPED_TRACE(nText);
        const ProgramTextId id = static_cast<ProgramTextId>(nText);
        // Language 0 and language 2 must each give non-ASCII text and language 1 plain ASCII, so a
        // text left untranslated in either of the first two fails here.
        std::wstring strSimplified = ProgramText(id, 0);
        std::wstring strTraditional = ProgramText(id, 2);
        std::wstring strEnglish = ProgramText(id, 1);
        EXPECT_FALSE(strSimplified.empty() || strTraditional.empty() || strEnglish.empty());
        EXPECT_FALSE(IsAscii(strSimplified));
        EXPECT_FALSE(IsAscii(strTraditional));
        EXPECT_TRUE(IsAscii(strEnglish));
        // Every language without a file of its own (French 3 ... Kazakh 10) reads English.
        for (int32_t nOther : {3, 5, 7, 10, -1, 99})
            EXPECT_EQ(strEnglish, ProgramText(id, nOther)) << nOther;
    }
    // An id equal to TextCount, one past the range, yields an empty string instead of a text.
    EXPECT_STREQ(L"", ProgramText(TextCount, 1));
}

TEST(ProgramTexts, UnpackFailureInTheThreeLanguages)
{
    const struct {
        int32_t nLanguage;
        const wchar_t* pszText;
    } cases[] = {
        {0, L"释放资源失败!!!"},
        {2, L"釋放資源失敗!!!"},
        {1, L"Failed to unpack the installation package."},
        {7, L"Failed to unpack the installation package."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.pszText, ProgramText(TextUnpackFailed, c.nLanguage)) << c.nLanguage;
    EXPECT_STREQ(L"Sorry, exception caught!", ProgramText(TextExceptionCaught, 1));
}

// The language files of all three languages are the test's LangFull.ini: only the
// language that loaded it differs.
TEST(ProgramTexts, LanguageInForceIsTheLoadedFilesElseTheSystems)
{
    wchar_t szLang[MAX_PATH] = {0};
    GetFullPathNameW(L"LangFull.ini", MAX_PATH, szLang, nullptr);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(szLang)) << "the build signs LangFull.ini";
    wchar_t szConfig[MAX_PATH] = {0};
    GetFullPathNameW(L"ProgramTextsConfig.xml", MAX_PATH, szConfig, nullptr);
    // The path goes into the XML as narrow text, since the document declares gb2312. The same file
    // is the destination of all three language entries, so the only difference left is which
    // language loaded it.
    std::string strLang = CTextValue(szLang, 0).GetAnsi();
    std::string strXml =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<config name=\"InstallConfig\"><global><img>"
        "<logo src=\"\" dest=\"\"/><ico src=\"\" dest=\"\"/><splash src=\"\" dest=\"\"/></img><lang>"
        "<cn src=\"\" dest=\"" + strLang + "\"/><tc src=\"\" dest=\"" + strLang + "\"/>"
        "<en src=\"\" dest=\"" + strLang + "\"/></lang><uninstall src=\"\" dest=\"\"/></global>"
        "<install><files/></install></config>\n";
    ASSERT_TRUE(WriteBytes(szConfig, strXml.data(), strXml.size()));
    // The install configuration must be loaded and parsed before the package parser can find a
    // language's file below.
    ASSERT_TRUE(GetInstallConfig()->Load(CTextValue(szConfig, 0)));
    ASSERT_TRUE(GetInstallConfig()->Parse());

    // Loading nullptr leaves no language file loaded, so the language in force falls back to the
    // system's.
    GetUIConfig()->Load(nullptr);
    int32_t nSystem = -1;
    // nSystem starts at -1 in case the call does not set it, giving the comparison a defined
    // value.
    GetSystemLanguageId(&nSystem);
    EXPECT_EQ(nSystem, GetLanguageInForce()) << "nothing loaded";

    // Language 7 has no entry of its own in the XML. It is still expected to become the language
    // in force once a file is loaded for it.
    for (int32_t nLanguage : {0, 2, 1, 7}) {
        ASSERT_TRUE(GetPackageParser()->GetInstallCfgFile(nLanguage));
        ASSERT_TRUE(GetUIConfig()->IsLoaded());
        EXPECT_EQ(nLanguage, GetLanguageInForce());
    }

    // Unloading again must restore the system language. The config file is then deleted so it does
    // not linger for later tests.
    GetUIConfig()->Load(nullptr);
    EXPECT_EQ(nSystem, GetLanguageInForce()) << "after the file was unloaded";
    DeleteFileW(szConfig);
}

// What the about box shows when it opens (it is found by its caption).
struct AboutSeen {
    bool bFound = false;
    std::wstring strVersion, strDescription, strOk;
};

AboutSeen RunAbout(int32_t nLanguage, const wchar_t* pszCaption)
{
    AboutSeen seen;
    // The dialog takes its language at construction. The driver thread reads the dialog while
    // DoModal blocks this thread.
    CAboutDlg dlg(nLanguage);
    RunWithDriver([&] { dlg.DoModal(); },
                  [&] {
                      // The dialog is found by the standard dialog class and the expected caption.
                      // A caption in the wrong language leaves bFound false and the controls
                      // unread.
                      HWND hDlg = guidriver::WaitForTopWindow(L"#32770", pszCaption, kWaitMs, GetCurrentProcessId());
                      if (!hDlg)
                          return;
                      seen.bFound = true;
                      seen.strVersion = guidriver::GetControlText(hDlg, IDC_ABOUT_VERSION);
                      seen.strDescription = guidriver::GetControlText(hDlg, IDC_ABOUT_DESCRIPTION);
                      seen.strOk = guidriver::GetControlText(hDlg, IDOK);
                      // Closing the window ends DoModal, whose result is not checked.
                      guidriver::CloseWindow(hDlg);
                  });
    return seen;
}

TEST(AboutBox, SpeaksTheLanguageItIsMadeWith)
{
    const struct {
        int32_t nLanguage;
        const wchar_t* pszCaption;
        const wchar_t* pszVersion;
        const wchar_t* pszDescription;
        const wchar_t* pszOk;
    } cases[] = {
        {0, L"关于 Vantor", L"Vantor，1.0 版", L"安装程序", L"确定"},
        {2, L"關於 Vantor", L"Vantor，1.0 版", L"安裝程式", L"確定"},
        {1, L"About Vantor", L"Vantor, version 1.0", L"Installation", L"OK"},
        {7, L"About Vantor", L"Vantor, version 1.0", L"Installation", L"OK"},
    };
    // Language 7 must show the English texts, the same fallback ProgramText gives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLanguage);
        AboutSeen seen = RunAbout(c.nLanguage, c.pszCaption);
        ASSERT_TRUE(seen.bFound) << "no about box titled as expected";
        EXPECT_EQ(c.pszVersion, seen.strVersion);
        EXPECT_EQ(c.pszOk, seen.strOk);
        EXPECT_EQ(c.pszDescription, seen.strDescription);
    }
}

}  // namespace
