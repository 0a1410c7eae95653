// Shortcuts in the all-users Start menu and on the all-users desktop of the Wine
// prefix, read back through the shell's link object.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/Engine2TestSupport.h"
#include "tests/engine/MachineState.h"
#include "util/SystemInfo.h"

namespace {

// Menu() builds every menu path under this folder of the common Programs folder, and
// RemoveEverything deletes it along with its "TC" and "R" variants.
const wchar_t MENU[] = L"Vantor Engine2 Menu";
// Relative to the engine's Program Files folder, which ends in a backslash, so SetUp appends this
// with no separator; Tool.exe and Uninstall.exe inside it are the expected link targets.
const wchar_t PRODUCT_DIR[] = L"Vantor Engine2\\Shortcut Product";

class ShortcutsTest : public ::testing::Test {
protected:
    // Start Menu and Public are taken as the parents of Programs and Desktop by cutting at the
    // last backslash, so a Programs folder of "...\Start Menu\Programs" gives "...\Start Menu".
    // Leftovers are removed before English is loaded, so each test starts with no shortcuts from
    // an earlier run.
    void SetUp() override
    {
        _strPrograms = SpecialFolder(CSIDL_COMMON_PROGRAMS);
        _strStartMenu = _strPrograms.substr(0, _strPrograms.rfind(L'\\'));
        _strDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
        _strPublic = _strDesktop.substr(0, _strDesktop.rfind(L'\\'));
        _strTool = std::wstring(_engine.GetProgramFilesDir()) + PRODUCT_DIR + L"\\Tool.exe";
        _strUninstaller = std::wstring(_engine.GetProgramFilesDir()) + PRODUCT_DIR + L"\\Uninstall.exe";
        RemoveEverything();
        ASSERT_TRUE(UseLanguages(L"ShortEN"));
    }
    void TearDown() override
    {
        // A test that fails between suspending and restoring redirection leaves it suspended;
        // restoring it first lets the deletions below reach the same folders the test's shortcuts
        // went to.
        if (IsFsRedirectionSuspended())
            SuspendFsRedirection(false);
        RemoveEverything();
    }

    // The install configuration with these language files, in English.
    bool UseLanguages(const wchar_t* pszEn, const wchar_t* pszCn = L"ShortCN", const wchar_t* pszTc = L"ShortTC")
    {
        // UseInstallConfig takes Chinese, Traditional Chinese and English in that order, and
        // language 1 is English, whose texts read "Tool EN".
        return UseInstallConfig(pszCn, pszTc, pszEn) && SelectLanguage(1);
    }

    void RemoveEverything()
    {
        // The main menu folder and the two variants that other language files name.
        for (const wchar_t* pszFolder : {L"Vantor Engine2 Menu", L"Vantor Engine2 Menu TC", L"Vantor Engine2 Menu R"})
            CTempDir::RemoveTree(_strPrograms + L"\\" + pszFolder);
        for (const wchar_t* pszName : {L"EN", L"CN", L"TC", L"R"}) {
            // Desktop shortcuts lie directly on the desktop, so each language's two names are
            // deleted one by one.
            DeleteFileW(Desktop(std::wstring(L"Tool ") + pszName + L".lnk").c_str());
            DeleteFileW(Desktop(std::wstring(L"Vantor Product ") + pszName + L".lnk").c_str());
        }
        // Where a refused name would have put its shortcut.
        DeleteFileW((_strPrograms + L"\\Vantor Engine2 Planted.lnk").c_str());
    }

    // Menu(L"") gives the menu folder with a trailing backslash, as the "is not empty!" record
    // spells it.
    std::wstring Menu(const std::wstring& strPath) const { return _strPrograms + L"\\" + MENU + L"\\" + strPath; }
    std::wstring Desktop(const std::wstring& strName) const { return _strDesktop + L"\\" + strName; }

    // The four shortcuts of a language ("EN", "CN") with their targets.
    std::vector<std::pair<std::wstring, std::wstring>> SetOf(const std::wstring& strLanguage) const
    {
        // Entries 0 and 2 are in the menu and 1 and 3 are on the desktop; abExpected in the bits
        // test is indexed in this order.
        return {
            {Menu(L"Product " + strLanguage + L"\\Tool " + strLanguage + L".lnk"), _strTool},
            {Desktop(L"Tool " + strLanguage + L".lnk"), _strTool},
            {Menu(L"Product " + strLanguage + L"\\Uninstall " + strLanguage + L".lnk"), _strUninstaller},
            {Desktop(L"Vantor Product " + strLanguage + L".lnk"), _strTool},
        };
    }

    // Built without an observer. SetUp already needs its Program Files folder, so it is
    // initialised here.
    CPackageExecutor _engine{nullptr};
    std::wstring _strPrograms;
    std::wstring _strStartMenu;
    std::wstring _strDesktop;
    std::wstring _strPublic;
    std::wstring _strTool;
    std::wstring _strUninstaller;
};

}  // namespace

TEST_F(ShortcutsTest, CreatesTheSetOfTheCurrentLanguageWithItsProperties)
{
    CLogCapture log;
    // Mode 1 creates shortcuts and mode 3 removes them, as the other tests use them.
    EXPECT_EQ(1, _engine.ApplyShortcuts(1));
    for (const auto& link : SetOf(L"EN")) {
        LinkInfo info = ReadLink(link.first);
        ASSERT_TRUE(info.bRead) << Narrow(link.first);
        EXPECT_EQ(link.second, info.strPath) << Narrow(link.first);
        // The working folder is expected to be the target's own folder, the target path cut at its
        // last backslash.
        EXPECT_EQ(link.second.substr(0, link.second.rfind(L'\\')), info.strWorkingDir) << Narrow(link.first);
        EXPECT_EQ(L"", info.strArguments) << Narrow(link.first);
        EXPECT_EQ(SW_SHOW, info.nShowStored) << Narrow(link.first);
        // Wine's link object reads every show command but 3 and 7 back as 1.
        EXPECT_EQ(SW_SHOWNORMAL, info.nShowRead) << Narrow(link.first);
    }
    EXPECT_EQ(1, RecordLevel("CPackageExecutor::SetShortcut()->Set Desktop shortcut for " + Narrow(_strTool) + "!"));
    // csidl 23 is CSIDL_COMMON_PROGRAMS, the folder that SetUp reads as _strPrograms.
    EXPECT_EQ(1, RecordLevel("CPackageExecutor::CreateShortcut()->pszShortCutSubDir: Vantor Engine2 Menu\\Product EN\\, "
                             "pszShortcutFileName: Tool EN.lnk, csidl: 23"));
}

// Desktop shortcuts depend on the language file's bits, and a language without a shortcut folder
// makes ApplyShortcuts return 0 and create nothing, not even the desktop ones.
TEST_F(ShortcutsTest, DesktopShortcutsFollowTheBitsAndNothingWithoutAFolder)
{
    const struct {
        const wchar_t* pszLanguage;
        int32_t nResult;
        bool abExpected[4];  // in the order of SetOf
    } cases[] = {
        {L"ShortEN", 1, {true, true, true, true}},
        {L"ShortBits0", 1, {true, false, true, false}},
        {L"ShortNoPath", 0, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        // Clears the previous case's shortcuts, so a file left from one case cannot satisfy the
        // next case's expectation.
        RemoveEverything();
        ASSERT_TRUE(UseLanguages(c.pszLanguage));
        EXPECT_EQ(c.nResult, _engine.ApplyShortcuts(1)) << Narrow(c.pszLanguage);
        auto links = SetOf(L"EN");
        for (size_t i = 0; i < links.size(); ++i)
            EXPECT_EQ(c.abExpected[i], FileExists(links[i].first)) << Narrow(c.pszLanguage) << ": " << Narrow(links[i].first);
    }
}

TEST_F(ShortcutsTest, ReinstallingInAnotherLanguageLeavesOnlyItsShortcuts)
{
    // Language 0 makes the CN set; switching to 1 must remove that set and its product folder, not
    // just add the EN set.
    ASSERT_TRUE(SelectLanguage(0));
    _engine.ApplyShortcuts(1);
    for (const auto& link : SetOf(L"CN"))
        ASSERT_TRUE(FileExists(link.first)) << Narrow(link.first);

    ASSERT_TRUE(SelectLanguage(1));
    EXPECT_EQ(1, _engine.ApplyShortcuts(1));
    for (const auto& link : SetOf(L"CN"))
        EXPECT_FALSE(FileExists(link.first)) << Narrow(link.first);
    EXPECT_FALSE(FileExists(Menu(L"Product CN")));
    for (const auto& link : SetOf(L"EN"))
        EXPECT_TRUE(FileExists(link.first)) << Narrow(link.first);

    // The walk over the languages selects the current one again.
    int32_t nLanguage = -1;
    EXPECT_TRUE(GetPackageParser()->GetLanguage(nLanguage));
    EXPECT_EQ(1, nLanguage);
    EXPECT_EQ(L"Tool EN", UIText(L"IDS_SHORT_CUT_MANAGER_TOOL"));
}

TEST_F(ShortcutsTest, TopLevelFolderStaysWhileAnotherProductHasShortcutsInIt)
{
    _engine.ApplyShortcuts(1);
    const std::wstring strOther = Menu(L"Other Product\\Other.lnk");
    ASSERT_TRUE(Plant(strOther));

    CLogCapture log;
    // Removal takes the product folder but leaves the top-level menu folder, because Other Product
    // still holds a shortcut; this is recorded as a level-2 "is not empty!" line.
    EXPECT_EQ(1, _engine.ApplyShortcuts(3));
    for (const auto& link : SetOf(L"EN"))
        EXPECT_FALSE(FileExists(link.first)) << Narrow(link.first);
    EXPECT_FALSE(FileExists(Menu(L"Product EN")));
    EXPECT_TRUE(FileExists(strOther));
    EXPECT_EQ(2, RecordLevel(Narrow(Menu(L"")) + " is not empty!"));

    // Once the other product is gone, the next removal takes the folder too.
    ASSERT_TRUE(DeleteFileW(strOther.c_str()));
    ASSERT_TRUE(RemoveDirectoryW(Menu(L"Other Product").c_str()));
    _engine.ApplyShortcuts(3);
    EXPECT_FALSE(FileExists(_strPrograms + L"\\" + MENU));
}

// Every language's folders were removed whether they existed or not, and a missing
// folder went into the list of deletions at restart, making other installers ask
// for a restart after each installation.
TEST_F(ShortcutsTest, RemovingFoldersThatAreNotThereSchedulesNothing)
{
    // Counts pending renames that name the menu folder. A removal with nothing there, then
    // creation, then removal must leave the count unchanged; a removal of an absent folder must
    // schedule nothing.
    const int nBefore = CountPendingRenames(L"Vantor Engine2 Menu");
    EXPECT_EQ(1, _engine.ApplyShortcuts(3));
    EXPECT_EQ(1, _engine.ApplyShortcuts(1));
    EXPECT_EQ(1, _engine.ApplyShortcuts(3));
    EXPECT_FALSE(FileExists(_strPrograms + L"\\" + MENU));
    EXPECT_EQ(nBefore, CountPendingRenames(L"Vantor Engine2 Menu"));
}

// With redirection suspended for the file steps, the link object and the folders it
// needs would reach the 64-bit system folders; CSIDL_SYSTEM shows where they land.
TEST_F(ShortcutsTest, ShellCallsRunWithRedirectionOnAndTheSuspensionIsRestored)
{
    // GetSystemWow64Directory and the Sysnative alias only mean something for a 32-bit process on
    // 64-bit Windows.
    if (!IsWow64())
        GTEST_SKIP() << "no WOW64 here";
    wchar_t szWow64[MAX_PATH] = {0};
    wchar_t szWindows[MAX_PATH] = {0};
    ASSERT_NE(0u, GetSystemWow64DirectoryW(szWow64, MAX_PATH));
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    const std::wstring strProbe32 = std::wstring(szWow64) + L"\\Vantor Engine2 Probe";
    // Sysnative lets a 32-bit process reach the real 64-bit System32, so strProbe64 is where the
    // probe would land if the shell ran with redirection suspended.
    const std::wstring strProbe64 = std::wstring(szWindows) + L"\\Sysnative\\Vantor Engine2 Probe";

    SuspendFsRedirection(true);
    ASSERT_TRUE(IsFsRedirectionSuspended());
    // Called with redirection suspended; the link is expected in the 32-bit folder, showing that
    // the shell call ran with redirection on. The suspension must still hold afterwards.
    _engine.CreateShortcut(L"Vantor Engine2 Probe\\", L"Probe.lnk", _strTool.c_str(), nullptr, CSIDL_SYSTEM, 0,
                           nullptr);
    EXPECT_TRUE(IsFsRedirectionSuspended());
    EXPECT_EQ(1, _engine.ApplyShortcuts(1));
    EXPECT_TRUE(IsFsRedirectionSuspended()) << "the file steps after the shortcuts need it suspended";
    SuspendFsRedirection(false);

    EXPECT_TRUE(FileExists(strProbe32 + L"\\Probe.lnk"));
    EXPECT_FALSE(FileExists(strProbe64));
    for (const auto& link : SetOf(L"EN"))
        EXPECT_TRUE(FileExists(link.first)) << Narrow(link.first);
    // Removes the probe from both places, whichever one it reached.
    DeleteFileW((strProbe32 + L"\\Probe.lnk").c_str());
    RemoveDirectoryW(strProbe32.c_str());
    CTempDir::RemoveTree(strProbe64);
}

// A shortcut folder of "\", "..\" or ".\" emptied the Programs or Start Menu folder,
// and a shortcut name of "..\x" reached out of the desktop folder.
TEST_F(ShortcutsTest, RefusedFoldersAndNamesLeaveTheMenuAndTheDesktopAlone)
{
    // Files the refused names could reach: in Programs, in Start Menu and in Public. Each must
    // keep its text through every case.
    const std::wstring planted[] = {
        _strPrograms + L"\\vantor-engine2-planted.lnk",
        _strStartMenu + L"\\vantor-engine2-planted.lnk",
        _strPublic + L"\\Vantor Engine2 Planted.lnk",
    };
    const struct {
        const wchar_t* pszLanguage;
        const char* pszRecord;
    } cases[] = {
        {L"ShortPathRoot", "CPackageExecutor::DeleteShortcuts()->Refused shortcut folder '\\'"},
        {L"ShortPathUp", "CPackageExecutor::DeleteShortcuts()->Refused shortcut folder '..\\'"},
        {L"ShortPathHere", "CPackageExecutor::SetShortcut()->Refused shortcut folder '.\\'"},
        {L"ShortPathHereTop", "CPackageExecutor::SetShortcut()->Refused shortcut folder '.\\Vantor"},
        {L"ShortPathOut", "CPackageExecutor::DeleteShortcuts()->Refused shortcut folder 'Vantor"},
        {L"ShortPathDrive", "CPackageExecutor::SetShortcut()->Refused shortcut folder 'C:"},
        {L"ShortNameUp", "CPackageExecutor::RemoveShortcut()->Refused shortcut '..\\Vantor Engine2 Planted.lnk'"},
    };
    for (const auto& c : cases) {
        for (const std::wstring& strPath : planted)
            ASSERT_TRUE(Plant(strPath, "planted by the test"));
        ASSERT_TRUE(UseLanguages(c.pszLanguage));
        CLogCapture log;
        // Creation then removal, so that the refusal in SetShortcut, DeleteShortcuts or
        // RemoveShortcut is reached in each case, and the expected record is logged at level 3.
        _engine.ApplyShortcuts(1);
        _engine.ApplyShortcuts(3);
        for (const std::wstring& strPath : planted)
            EXPECT_EQ("planted by the test", ReadBytes(strPath)) << Narrow(c.pszLanguage) << ": " << Narrow(strPath);
        EXPECT_EQ(3, RecordLevel(c.pszRecord)) << Narrow(c.pszLanguage);
        // The "R" language's shortcuts must not appear in Programs, Start Menu, Public or the
        // desktop folder.
        for (const std::wstring& strFolder : {_strPrograms, _strStartMenu, _strPublic, _strDesktop}) {
            EXPECT_FALSE(FileExists(strFolder + L"\\Tool R.lnk")) << Narrow(c.pszLanguage) << ": " << Narrow(strFolder);
            EXPECT_FALSE(FileExists(strFolder + L"\\Uninstall R.lnk")) << Narrow(c.pszLanguage) << ": " << Narrow(strFolder);
        }
        // The path a refused "..\" shortcut name would produce; it must not exist, and
        // RemoveEverything deletes it anyway between tests.
        EXPECT_FALSE(FileExists(_strPrograms + L"\\Vantor Engine2 Planted.lnk")) << Narrow(c.pszLanguage);
        EXPECT_FALSE(FileExists(_strPrograms + L"\\Vantor Engine2 Menu R")) << Narrow(c.pszLanguage);
    }
    for (const std::wstring& strPath : planted)
        DeleteFileW(strPath.c_str());
}
