/*
 * Checks ParseInstallationMode against a table of command lines and module paths, and
 * CVantorApp::IsUninstallerCopy against file paths. The table holds the parser to these rules:
 * switches match case-sensitively anywhere in the command line, and /UNINSTALL picks
 * ModeUninstall. Otherwise a module file name containing uninstall.exe in any case picks
 * ModeLaunchUninstaller. /QUIET sets both the quiet and the silent flag. Every call is expected to
 * return true, whatever it finds.
 */
#include <gtest/gtest.h>

#include "app/Vantor.h"

namespace {

// One row: the label printed on failure, the inputs, and the mode and flags the parser must leave.
struct ModeCase {
    const char* what;
    const wchar_t* pszCmdLine;
    const wchar_t* pszModulePath;
    int32_t nMode;
    int32_t bSilent;
    int32_t bQuiet;
};

// Rows where nothing matches expect ModeInstall, the mode the test passes in, so the parser must
// leave it as it came.
const ModeCase kCases[] = {
    {"plain run", L"", L"C:\\Temp\\Setup.exe", ModeInstall, 0, 0},
    {"silent install", L"/SILENT", L"C:\\Temp\\Setup.exe", ModeInstall, 1, 0},
    {"switches are case-sensitive", L"/silent /uninstall", L"C:\\Temp\\Setup.exe", ModeInstall, 0, 0},
    {"lower-case uninstall switch falls back to the name", L"/uninstall", L"C:\\App\\Uninstall.exe",
     ModeLaunchUninstaller, 0, 0},
    {"uninstall switch", L"/UNINSTALL", L"C:\\Temp\\Uinstallation_00001A2B.exe", ModeUninstall, 0, 0},
    {"both switches", L"/UNINSTALL /SILENT", L"C:\\Temp\\Setup.exe", ModeUninstall, 1, 0},
    {"longer words still count", L"/SILENTLY /UNINSTALLER", L"C:\\Temp\\Setup.exe", ModeUninstall, 1, 0},
    {"switch inside other text", L"x/SILENTx", L"C:\\Temp\\Setup.exe", ModeInstall, 1, 0},
    {"installed uninstaller", L"", L"C:\\Program Files\\App\\Uninstall.exe", ModeLaunchUninstaller, 0, 0},
    {"name in mixed case", L"", L"C:\\App\\MyUninstall.EXE", ModeLaunchUninstaller, 0, 0},
    {"silent uninstaller launch", L"/SILENT", L"C:\\App\\uninstall.exe", ModeLaunchUninstaller, 1, 0},
    {"a directory named uninstall.exe does not count", L"", L"C:\\uninstall.exe\\Setup.exe", ModeInstall, 0, 0},
    {"no backslash leaves the caller's mode", L"", L"uninstall.exe", ModeInstall, 0, 0},
    {"uninstall.exe must be contiguous", L"", L"C:\\App\\uninstall.exe.bak", ModeLaunchUninstaller, 0, 0},
    {"uninstal is not enough", L"", L"C:\\App\\Uninstal.exe", ModeInstall, 0, 0},
    // A quiet run is silent too, for everything silent affects.
    {"quiet install", L"/QUIET", L"C:\\Temp\\Setup.exe", ModeInstall, 1, 1},
    {"quiet removal", L"/UNINSTALL /QUIET", L"C:\\Temp\\Setup.exe", ModeUninstall, 1, 1},
    {"quiet uninstaller launch", L"/QUIET", L"C:\\Program Files\\App\\Uninstall.exe", ModeLaunchUninstaller, 1, 1},
    {"quiet and silent", L"/SILENT /QUIET", L"C:\\Temp\\Setup.exe", ModeInstall, 1, 1},
    {"quiet switch is case-sensitive", L"/quiet", L"C:\\Temp\\Setup.exe", ModeInstall, 0, 0},
};

TEST(ParseInstallationMode, Table)
{
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        int32_t nMode = ModeInstall;
        // The flags start at 7, a value no row expects, so a flag the parser leaves unwritten
        // fails the row.
        int32_t bSilent = 7;
        int32_t bQuiet = 7;
        EXPECT_TRUE(ParseInstallationMode(c.pszCmdLine, c.pszModulePath, nMode, bSilent, &bQuiet));
        EXPECT_EQ(nMode, c.nMode);
        EXPECT_EQ(bSilent, c.bSilent);
        EXPECT_EQ(bQuiet, c.bQuiet);
    }
}

// A null command line counts as an empty one; the call without a quiet pointer must still reset
// bSilent from 1 to 0.
TEST(ParseInstallationMode, NullCommandLineIsEmpty)
{
    int32_t nMode = ModeInstall, bSilent = 1;
    EXPECT_TRUE(ParseInstallationMode(nullptr, L"C:\\Setup.exe", nMode, bSilent));
    EXPECT_EQ(nMode, ModeInstall);
    EXPECT_EQ(bSilent, 0);
}

}  // namespace

namespace {

// Only the temporary copy that the installed uninstaller makes may delete itself.
TEST(UninstallerCopy, OnlyTheTemporaryCopyCountsAsIt)
{
    // Each path with whether IsUninstallerCopy must accept it: the file name after the last
    // backslash must be Uinstallation_ in any case, then eight hexadecimal digits and .exe, with
    // nothing before or after.
    const struct {
        const wchar_t* pszPath;
        bool bCopy;
    } cases[] = {
        {L"C:\\Users\\u\\AppData\\Local\\Temp\\Uinstallation_00001A2B.exe", true},
        {L"C:\\Windows\\UINSTALLATION_7fff0000.EXE", true},
        {L"Uinstallation_00000000.exe", true},
        {L"C:\\Users\\u\\Downloads\\Setup.exe", false},
        {L"C:\\Program Files\\App\\Uninstall.exe", false},
        {L"C:\\Temp\\Uinstallation_1A2B.exe", false},          // not eight digits
        {L"C:\\Temp\\Uinstallation_0000GGGG.exe", false},      // not hexadecimal
        {L"C:\\Temp\\Uinstallation_00001A2B.exe.bak", false},
        {L"C:\\Temp\\My Uinstallation_00001A2B.exe", false},
        {L"C:\\Uinstallation_00001A2B.exe\\Setup.exe", false},  // only the file name counts
        // The right length, eight hexadecimal digits and ".exe", but another prefix: a
        // user's own program must not delete itself.
        {L"C:\\Users\\u\\Downloads\\ProductSetup__20240101.exe", false},
        {L"C:\\Windows\\Temp\\Uinstallatio_X00001A2B.exe", false},
        {L"C:\\Windows\\Temp\\XUinstallation00001A2B.exe", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        // The wide path is narrowed one character at a time for the trace message; null is printed
        // as the word null.
        SCOPED_TRACE(testing::Message() << (c.pszPath ? std::string(c.pszPath, c.pszPath + wcslen(c.pszPath)) : "null"));
        EXPECT_EQ(CVantorApp::IsUninstallerCopy(c.pszPath), c.bCopy);
    }
}

}  // namespace
