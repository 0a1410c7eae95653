// Path macros: the table on 64-bit Windows (Wine's prefix) and with the 64-bit
// answers forced off, case-blind names, where expansion stops, and the step limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "config/InstallConfig.h"
#include "util/SystemInfo.h"

namespace {

// Asks the system for its Windows directory, so the expected values follow the machine and not a
// fixed drive letter.
std::wstring WindowsDir()
{
    // Zero-filled so that a failed call leaves an empty string rather than garbage.
    wchar_t szDir[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szDir, MAX_PATH);
    return szDir;
}

// Runs ExpandMacros on a code-page-0 value and returns its UTF-16 form; with the SetUp directory,
// "$(ExtractDir)\\a" comes back as "C:\\ProgramData\\W\\a".
std::wstring Expand(const CInstallConfig& config, const wchar_t* pszText)
{
    CTextValue text(pszText, 0);
    config.ExpandMacros(text);
    // Every input here is built with code page 0, so this checks that expansion keeps that code
    // page on the result.
    EXPECT_EQ(0u, text.GetCodePage());
    return text.GetWide();
}

class PathMacroTest : public ::testing::Test {
protected:
    // Every ExtractDir row and case below expects exactly this directory; TearDown drops any
    // system-info override a test set, so later tests see the real 64-bit answers again.
    void SetUp() override { _config.SetExtractDir(CTextValue(L"C:\\ProgramData\\W", 0)); }
    void TearDown() override { ResetSystemInfoOverride(); }

    // Expected value of each macro name on this system, null when it must not resolve.
    struct Row {
        const wchar_t* pszName;
        std::wstring strValue;
        bool bResolves;
    };
    // For each row, checks ResolveMacro's return, then that "$(name)\\a.dll" expands to the value
    // plus "\\a.dll"; SCOPED_TRACE tags each failure with the macro name.
    void CheckTable(const Row* pRows, size_t uRows)
    {
        for (size_t i = 0; i < uRows; ++i) {
            const Row& row = pRows[i];
            SCOPED_TRACE(testing::Message() << CTextValue(row.pszName, 0).GetAnsi());
            CTextValue value(L"unchanged", 0);
            EXPECT_EQ(row.bResolves, _config.ResolveMacro(CTextValue(row.pszName, 0), value));
            std::wstring strPath = std::wstring(L"$(") + row.pszName + L")\\a.dll";
            if (row.bResolves) {
                EXPECT_EQ(row.strValue, value.GetWide());
                EXPECT_EQ(row.strValue + L"\\a.dll", Expand(_config, strPath.c_str()));
            } else {
                // A name that does not resolve leaves the whole path untouched, including the "$("
                // and ")".
                EXPECT_EQ(strPath, Expand(_config, strPath.c_str()));
            }
        }
    }

    CInstallConfig _config;
};

}  // namespace

TEST_F(PathMacroTest, TableOn64BitWindows)
{
    // The rows below assume native 64-bit answers, so the test stops here on any other system.
    ASSERT_TRUE(IsNative64Bit()) << "Wine's prefix is 64-bit";
    const std::wstring strWindows = WindowsDir();
    // Names match whatever their case; the bare ProgramFiles and System32, the empty name and a
    // name with a leading space do not. substr(0, 3) keeps the drive root, so "C:\\windows" gives
    // "C:\\Program Files (x86)".
    const Row rows[] = {
        {L"ExtractDir", L"C:\\ProgramData\\W", true},
        {L"Windows", strWindows, true},
        {L"System32_x86", strWindows + L"\\SysWow64", true},
        {L"System32_x64", strWindows + L"\\System32", true},
        {L"ProgramFiles_x86", strWindows.substr(0, 3) + L"Program Files (x86)", true},
        {L"programfiles_X86", strWindows.substr(0, 3) + L"Program Files (x86)", true},
        {L"WINDOWS", strWindows, true},
        {L"extractdir", L"C:\\ProgramData\\W", true},
        {L"SYSTEM32_X64", strWindows + L"\\System32", true},
        {L"ProgramFiles", L"", false},
        {L"System32", L"", false},
        {L"", L"", false},
        {L" Windows", L"", false},
    };
    CheckTable(rows, sizeof(rows) / sizeof(rows[0]));
}

TEST_F(PathMacroTest, TableOn32BitWindows)
{
    // After this override IsNative64Bit reports false: System32_x86 maps to System32, System32_x64
    // stops resolving and ProgramFiles_x86 drops the "(x86)".
    SetSystemInfoOverride(true, 0);
    ASSERT_FALSE(IsNative64Bit());
    const std::wstring strWindows = WindowsDir();
    const Row rows[] = {
        {L"ExtractDir", L"C:\\ProgramData\\W", true},
        {L"Windows", strWindows, true},
        {L"System32_x86", strWindows + L"\\System32", true},
        {L"System32_x64", L"", false},
        {L"ProgramFiles_x86", strWindows.substr(0, 3) + L"Program Files", true},
        {L"PROGRAMFILES_x86", strWindows.substr(0, 3) + L"Program Files", true},
    };
    CheckTable(rows, sizeof(rows) / sizeof(rows[0]));

    // An undefined macro stops the expansion: a known one after it stays too.
    EXPECT_EQ(L"$(System32_x64)\\$(Windows)", Expand(_config, L"$(System32_x64)\\$(Windows)"));
}

// Macros are replaced left to right. The first unknown name, unclosed "$(", empty "$()" or nested
// "$(" stops the work: what was already expanded stays, and the rest is kept verbatim, known
// macros included.
TEST_F(PathMacroTest, ExpansionGoesLeftToRightAndStops)
{
    const std::wstring strWindows = WindowsDir();
    const struct {
        const wchar_t* pszText;
        std::wstring strExpected;
    } cases[] = {
        {L"$(ExtractDir)\\PackageFiles\\InstallConfig_CN.ini", L"C:\\ProgramData\\W\\PackageFiles\\InstallConfig_CN.ini"},
        {L"$(Windows)\\$(ExtractDir)", strWindows + L"\\C:\\ProgramData\\W"},
        {L"x$(ExtractDir)$(ExtractDir)y", L"xC:\\ProgramData\\WC:\\ProgramData\\Wy"},
        {L"$(Unknown)\\$(Windows)", L"$(Unknown)\\$(Windows)"},
        {L"$(Windows)\\$(Nope)\\$(Windows)", strWindows + L"\\$(Nope)\\$(Windows)"},
        {L"$(Windows\\a.dll", L"$(Windows\\a.dll"},
        {L"$(ExtractDir)\\$(Windows", L"C:\\ProgramData\\W\\$(Windows"},
        {L"$()\\$(Windows)", L"$()\\$(Windows)"},
        {L"$ (Windows)\\(Windows)$", L"$ (Windows)\\(Windows)$"},
        {L"$($(Windows))", L"$($(Windows))"},
        {L"C:\\plain\\path.txt", L"C:\\plain\\path.txt"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.strExpected, Expand(_config, c.pszText)) << CTextValue(c.pszText, 0).GetAnsi();
}

// SetExtractDir drops at most one trailing backslash: a doubled one keeps one, and a lone "\\"
// leaves an empty directory that still resolves.
TEST_F(PathMacroTest, ExtractDirDropsOneTrailingBackslash)
{
    const struct {
        const wchar_t* pszDir;
        const wchar_t* pszStored;
    } cases[] = {
        {L"C:\\ProgramData\\W\\", L"C:\\ProgramData\\W"},
        {L"C:\\ProgramData\\W", L"C:\\ProgramData\\W"},
        {L"C:\\ProgramData\\W\\\\", L"C:\\ProgramData\\W\\"},
        {L"\\", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        CInstallConfig config;
        config.SetExtractDir(CTextValue(c.pszDir, 0));
        CTextValue value;
        EXPECT_TRUE(config.ResolveMacro(CTextValue(L"ExtractDir", 0), value));
        EXPECT_EQ(std::wstring(c.pszStored), value.GetWide()) << CTextValue(c.pszDir, 0).GetAnsi();
        EXPECT_EQ(std::wstring(c.pszStored) + L"\\logo.png", Expand(config, L"$(ExtractDir)\\logo.png"));
    }
}

TEST_F(PathMacroTest, ValuesAreScannedAgain)
{
    // A working directory that names another macro has it expanded in turn.
    _config.SetExtractDir(CTextValue(L"$(Windows)\\Temp\\W", 0));
    // The value "$(Windows)\\Temp\\W" is itself expanded once it has been substituted.
    EXPECT_EQ(WindowsDir() + L"\\Temp\\W\\a", Expand(_config, L"$(ExtractDir)\\a"));
}

// Each step replaces the reference with "C:\\$(ExtractDir)", adding one "C:\\" per step; with a
// limit of 3 the result would be "C:\\C:\\C:\\$(ExtractDir)\\a".
TEST_F(PathMacroTest, SelfReferenceEnds)
{
    // Regression: a value naming its own macro used to be substituted for ever.
    _config.SetExtractDir(CTextValue(L"C:\\$(ExtractDir)", 0));
    std::wstring strResult = Expand(_config, L"$(ExtractDir)\\a");
    std::wstring strPrefix;
    for (int i = 0; i < CInstallConfig::kMaxMacroSteps; ++i)
        strPrefix += L"C:\\";
    EXPECT_EQ(strPrefix + L"$(ExtractDir)\\a", strResult);

    // A value that is nothing but its own reference does not grow: it ends as well.
    _config.SetExtractDir(CTextValue(L"$(extractdir)", 0));
    // Substituting "$(extractdir)" for itself never changes the text, yet expansion still ends and
    // leaves the reference in place.
    EXPECT_EQ(L"$(extractdir)\\a", Expand(_config, L"$(ExtractDir)\\a"));
}
