// vantor-inspect string/const/path on a signed fixture.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/config/TestPaths.h"
#include "tests/config/ToolRun.h"

namespace {

// The fixture path is wrapped in double quotes so it stays a single argument to the tool even if
// the folder name holds spaces; VANTOR_CONFIG_FIXTURES must be a wide string literal for this
// concatenation to compile.
const std::wstring kFile = std::wstring(L"\"") + VANTOR_CONFIG_FIXTURES L"\\InstallConfig_EN.ini\"";

}  // namespace

TEST(InspectUiConfig, LookupsAndTheirFailures)
{
    // Each case gives the tool's arguments, with %s standing for the quoted fixture path, the exit
    // code expected, and the exact standard output expected; failing cases expect empty output.
    const struct {
        const wchar_t* pszArgs;
        DWORD u4Exit;
        const char* pszOut;
    } cases[] = {
        {L"string %s IDS_NESTED", 0, "v[2.1]\n"},
        {L"string %s IDS_MISSING_PROPERTY", 1, ""},
        {L"string %s IDS_SELF", 1, ""},
        {L"const %s HideMainUi", 0, "1\n"},
        {L"const %s NotThere 0x10", 0, "16\n"},
        {L"const %s NotThere", 0, "0\n"},
        {L"const %s Short 5", 1, ""},
        {L"path %s Absolute", 0, "D:\\Images\\logo.png\n"},
        {L"path %s NotThere", 1, ""},
        {L"string Z:\\no\\such\\file.ini IDS_OK", 1, ""},
    };
    for (const auto& c : cases) {
        std::wstring strArgs = c.pszArgs;
        // Only the first %s is replaced; the last case has none, so it passes its own nonexistent
        // file path unchanged.
        size_t uAt = strArgs.find(L"%s");
        if (uAt != std::wstring::npos)
            strArgs.replace(uAt, 2, kFile);
        CInspectResult result = RunInspect(strArgs);
        // Each wchar_t is copied into a char, which is enough for the ASCII arguments used here;
        // the result only labels failure messages.
        std::string strNarrow(strArgs.begin(), strArgs.end());
        EXPECT_EQ(c.u4Exit, result.u4ExitCode) << strNarrow << "\n" << result.strErr;
        EXPECT_EQ(c.pszOut, result.strOut) << strNarrow;
        // Every failing case must also write a message carrying the tool's name prefix to standard
        // error.
        if (c.u4Exit) {
            EXPECT_NE(std::string::npos, result.strErr.find("vantor-inspect: ")) << strNarrow;
        }
    }

    // A relative path resolves from the language file's own folder.
    CInspectResult result = RunInspect(L"path " + kFile + L" Here");
    EXPECT_EQ(0u, result.u4ExitCode) << result.strErr;
    std::wstring strFolder = VANTOR_CONFIG_FIXTURES;
    EXPECT_EQ(std::string(strFolder.begin(), strFolder.end()) + "\\Res\\a.png\n", result.strOut);
}
