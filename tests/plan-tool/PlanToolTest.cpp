// vantor-inspect plan against a real installation of the sample product. The engine
// installs it in this process from Setup.exe's own package; then one library is
// replaced by a newer version, one is loaded and one data file is held open without
// delete sharing. The plan must say so for each, change nothing, and the engine, run
// again, must do what the plan said.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "config/TextValue.h"
#include "engine/PackageExecutor.h"
#include "package/PackageParser.h"
#include "package/UninstallerImage.h"
#include "tests/common/TestFiles.h"
#include "tests/config/ToolRun.h"
#include "tests/util/UtilTestFiles.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

#ifndef VANTOR_SETUP_EXE
#error "the build names the sample's Setup.exe"
#endif

namespace {

// The product code IsInstalled asks the installed version of.
const wchar_t PRODUCT_CODE[] = L"{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}";
// Action texts as the plan prints them in the first cell of a file row; the comparisons need them
// character for character.
const char PARK[] = "park the file in use, replace it, delete the parked file at restart";
const char KEEP_NEWER[] = "keep the newer installed file";
const char HELD[] = "fail: held open without delete sharing, it cannot be parked";

// The plan's output is UTF-8, so wide paths are converted before they are compared with its cells.
std::string Utf8(const std::wstring& strText)
{
    return CTextValue(strText.c_str(), CP_UTF8).GetText();
}

// Built fresh on each call from the engine's Program Files folder; the trailing backslash lets
// file names be appended directly.
std::wstring InstallDir()
{
    CPackageExecutor engine(nullptr);
    return engine.GetProgramFilesDir().Str() + L"QuillAssist\\";
}

// If the call fails, the buffer stays zeroed and an empty string comes back, which makes the
// expected shortcut paths wrong instead of crashing.
std::wstring SpecialFolder(int nCsidl)
{
    wchar_t szFolder[MAX_PATH] = {0};
    SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE);
    return szFolder;
}

// The cells of a table line: separated by two or more blanks, the indent dropped.
std::vector<std::string> Cells(const std::string& strLine)
{
    std::vector<std::string> cells;
    size_t i = strLine.find_first_not_of(' ');
    while (i != std::string::npos && i < strLine.size()) {
        // Single blanks stay inside a cell, so a path with a space in it stays whole.
        size_t uEnd = strLine.find("  ", i);
        cells.push_back(strLine.substr(i, uEnd == std::string::npos ? std::string::npos : uEnd - i));
        i = uEnd == std::string::npos ? uEnd : strLine.find_first_not_of(' ', uEnd);
    }
    return cells;
}

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t uStart = 0;
    // Only text that ends in a newline becomes a line; a last line without one is dropped.
    for (size_t uEnd; (uEnd = strText.find('\n', uStart)) != std::string::npos; uStart = uEnd + 1)
        lines.push_back(strText.substr(uStart, uEnd - uStart));
    return lines;
}

// The lines of one section: after its title line, up to the next empty line.
std::vector<std::string> Section(const std::string& strOut, const std::string& strTitle)
{
    std::vector<std::string> section;
    bool bIn = false;
    for (const std::string& strLine : Lines(strOut)) {
        if (bIn && strLine.empty())
            break;
        if (bIn)
            section.push_back(strLine);
        // Set after the push check, so the title line itself is not part of the section; if the
        // title never appears, the section is empty.
        bIn = bIn || strLine == strTitle;
    }
    return section;
}

// The file table's row whose destination cell is the one given.
std::vector<std::string> FileRow(const std::string& strOut, const std::wstring& strDest)
{
    for (const std::string& strLine : Section(strOut, "Files")) {
        std::vector<std::string> cells = Cells(strLine);
        // The destination is the last cell. If no row matches, an empty row comes back, which
        // fails the caller's comparison and prints the output.
        if (!cells.empty() && cells.back() == Utf8(strDest))
            return cells;
    }
    return {};
}

// The uninstaller's row: Setup.exe carries the uninstaller, and the plan gives its size.
std::wstring UninstallerRow(const std::wstring& strDir)
{
    // Loaded as a data file only to read its resources, so none of Setup.exe's code runs. If no
    // image is found, dwSize stays 0 and the text says 0 bytes.
    HMODULE hSetup = LoadLibraryExW(VANTOR_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const void* pData = nullptr;
    DWORD dwSize = 0;
    EXPECT_TRUE(hSetup && FindUninstallerImage(hSetup, pData, dwSize)) << "Setup.exe carries no uninstaller";
    if (hSetup)
        FreeLibrary(hSetup);
    // This whole text is the destination cell of the uninstaller's row, so it must match the
    // plan's wording exactly.
    return strDir + L"Uninstall.exe (the uninstaller, " + std::to_wstring(dwSize) + L" bytes)";
}

std::string Plan()
{
    // Passes language 1, the same language SetUpTestSuite reads the config for; a clean plan exits
    // 0 and writes nothing on stderr.
    CInspectResult result = RunInspect(L"plan \"" VANTOR_SETUP_EXE L"\" 1");
    EXPECT_EQ(result.u4ExitCode, 0u) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    return result.strOut;
}

// Everything below a folder: relative path to bytes.
void Snapshot(const std::wstring& strDir, const std::wstring& strRelative, std::map<std::wstring, std::string>& files)
{
    WIN32_FIND_DATAW fd;
    // strRelative is empty or ends in a backslash, so the pattern lists the folder's direct
    // contents.
    HANDLE hFind = FindFirstFileW((strDir + strRelative + L"*").c_str(), &fd);
    // A missing folder leaves the map unchanged, so a snapshot of an absent install folder is
    // empty.
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring strName = fd.cFileName;
        if (strName == L"." || strName == L"..")
            continue;
        // Folders are walked into but not recorded themselves. Only files go into the map, with
        // their bytes, so an added or changed file changes the snapshot but an added empty folder
        // does not.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Snapshot(strDir, strRelative + strName + L"\\", files);
        else
            files[strRelative + strName] = ReadBytes(strDir + strRelative + strName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

std::map<std::wstring, std::string> Snapshot(const std::wstring& strDir)
{
    std::map<std::wstring, std::string> files;
    Snapshot(strDir, L"", files);
    return files;
}

bool IsInstalled()
{
    wchar_t szVersion[64] = {0};
    uint32_t u4Capacity = 64;
    int bInstalled = 0;
    // True only when the call succeeds and also reports the product as installed.
    return GetCurrentVersion(PRODUCT_CODE, szVersion, &u4Capacity, &bInstalled) && bInstalled;
}

// The package of Setup.exe, read by the installer's own parser, in English.
class PlanToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Setup.exe is loaded as data for Initialize. The result goes into s_bUnpacked because a
        // failed ASSERT here only leaves this function, and each test's SetUp then fails on the
        // flag.
        HMODULE hSetup = LoadLibraryExW(VANTOR_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(hSetup, nullptr);
        GetPackageParser()->SetResourceModule(hSetup);
        s_bUnpacked = GetPackageParser()->Initialize() != FALSE;
        FreeLibrary(hSetup);
        // Reads the config of language 1, the language Plan passes to the tool.
        GetPackageParser()->GetInstallCfgFile(1);
    }
    // Removes what Initialize extracted, once, after the last test of the suite.
    static void TearDownTestSuite() { GetPackageParser()->RemoveExtractDir(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_bUnpacked) << "Setup.exe's package could not be unpacked";
        // What an earlier run left (the demo leaves the emptied install folder). Its
        // removal schedules deletions at restart of its own, so the record of what this
        // test adds starts after it.
        if (IsInstalled() || FileExists(InstallDir()))
            RemoveProduct();
        // Taken after that cleanup, so NewDeletions later reports only what this test scheduled.
        _pendingBefore = CPendingRenames::Read();
    }
    void TearDown() override
    {
        // The held handle and the loaded library are released first, because while they are open
        // the removal cannot delete those two files.
        if (_hHeld != INVALID_HANDLE_VALUE)
            CloseHandle(_hHeld);
        if (_hLoaded)
            FreeLibrary(_hLoaded);
        if (IsInstalled() || FileExists(InstallDir()))
            RemoveProduct();
        // The deletions at restart that this test made: the parked library, and the
        // install folder whose Res sub-folder the uninstallation leaves.
        for (const std::wstring& strPath : CPendingRenames::NewDeletions(_pendingBefore)) {
            // Each restart deletion this test caused is carried out now and taken off the list, so
            // no later restart acts on it.
            DeleteFileW(strPath.c_str());
            CPendingRenames::Forget(strPath);
        }
    }

    void RemoveProduct()
    {
        CPackageExecutor engine(nullptr);
        engine.Uninstall();
        // RemoveDirectoryW removes only empty folders, so Res goes first and then the install
        // folder; either call simply fails if something is still inside.
        RemoveDirectoryW((InstallDir() + L"Res").c_str());
        RemoveDirectoryW(InstallDir().c_str());
    }

    // Static because the suite setup that sets it has no test instance.
    static bool s_bUnpacked;
    std::vector<CPendingRenames::Op> _pendingBefore;
    // Only the test that loads or holds a file sets these; TearDown releases them.
    HMODULE _hLoaded = nullptr;
    HANDLE _hHeld = INVALID_HANDLE_VALUE;
};

bool PlanToolTest::s_bUnpacked = false;

// The files the package installs, relative to the install folder.
const wchar_t* const kFiles[] = {L"Assist.dll", L"DataCollector.dll", L"QuillAssist.exe", L"QuillConfig.bin",
                                 L"QuillUIConfig.bin", L"Res\\Logo.png", L"Res\\ManagerTool.ico", L"Res\\Splash.bmp"};

bool IsProgram(const std::wstring& strName)
{
    // A substring match. Rows for these files show the packaged version; the others show "-".
    return strName.find(L".dll") != std::wstring::npos || strName.find(L".exe") != std::wstring::npos;
}

TEST_F(PlanToolTest, FreshMachineInstallsEverything)
{
    std::string strOut = Plan();
    // Nothing is installed, so the gate reports no installed version.
    EXPECT_NE(strOut.find("\n  version gate   not installed (installed -, package 1.0.0.1)\n"), std::string::npos)
        << strOut;
    for (const wchar_t* pszName : kFiles) {
        SCOPED_TRACE(Utf8(pszName));
        // Cells: action, packaged version, installed version (none yet), destination.
        std::vector<std::string> expected = {"install", IsProgram(pszName) ? "1.0.0.1" : "-", "-",
                                             Utf8(InstallDir() + pszName)};
        EXPECT_EQ(FileRow(strOut, InstallDir() + pszName), expected);
    }
    std::vector<std::string> uninstaller =
        FileRow(strOut, UninstallerRow(InstallDir()));
    ASSERT_EQ(uninstaller.size(), 4u) << strOut;
    EXPECT_EQ(uninstaller[0], "install");
    EXPECT_NE(strOut.find("\nRestart needed: no\n"), std::string::npos) << strOut;
    // The plan must not act: it creates no folder and schedules no deletion.
    EXPECT_FALSE(FileExists(InstallDir())) << "the plan created the install folder";
    EXPECT_TRUE(CPendingRenames::NewDeletions(_pendingBefore).empty());
}

TEST_F(PlanToolTest, NewerLoadedAndHeldFilesOverAnInstallation)
{
    const std::wstring strDir = InstallDir();
    {
        CPackageExecutor engine(nullptr);
        // Install returns 1 on full success. The scoped engine is destroyed before the files are
        // changed.
        ASSERT_EQ(engine.Install(0), 1);
    }
    ASSERT_TRUE(IsInstalled());

    // A newer DataCollector.dll, Assist.dll loaded here, QuillConfig.bin changed and
    // held open without delete sharing.
    const std::string newer = ReadBytes(BesideTest(L"plan_newer.dll"));
    // The file sits beside the test binary; the expected rows show it as version 9.0.0.0.
    ASSERT_FALSE(newer.empty());
    ASSERT_TRUE(WriteBytes(strDir + L"DataCollector.dll", newer));
    _hLoaded = LoadLibraryW((strDir + L"Assist.dll").c_str());
    ASSERT_NE(_hLoaded, nullptr);
    ASSERT_TRUE(WriteBytes(strDir + L"QuillConfig.bin", "changed after installation"));
    // Shares read access only, without FILE_SHARE_DELETE, so the file can be neither renamed nor
    // deleted while the handle is open; this is the case the plan marks HELD.
    _hHeld = CreateFileW((strDir + L"QuillConfig.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(_hHeld, INVALID_HANDLE_VALUE);

    // Both records are taken just before the plan, so any change they show can only come from the
    // plan.
    const std::map<std::wstring, std::string> before = Snapshot(strDir);
    const std::vector<CPendingRenames::Op> pendingBefore = CPendingRenames::Read();
    std::string strOut = Plan();

    // The plan changes nothing.
    EXPECT_TRUE(Snapshot(strDir) == before) << "the plan changed the install folder";
    EXPECT_TRUE(CPendingRenames::NewDeletions(pendingBefore).empty()) << "the plan scheduled a deletion";

    EXPECT_NE(strOut.find("\n  version gate   same (installed 1.0.0.1, package 1.0.0.1)\n"), std::string::npos)
        << strOut;
    // Six of the eight packaged files are checked; Res\ManagerTool.ico and Res\Splash.bmp are not.
    const struct {
        const wchar_t* pszName;
        std::vector<std::string> cells;  // action, packaged version, installed version
    } rows[] = {
        {L"Assist.dll", {PARK, "1.0.0.1", "1.0.0.1"}},
        {L"DataCollector.dll", {KEEP_NEWER, "1.0.0.1", "9.0.0.0"}},
        {L"QuillAssist.exe", {"replace", "1.0.0.1", "1.0.0.1"}},
        {L"QuillConfig.bin", {HELD, "-", "-"}},
        {L"QuillUIConfig.bin", {"replace", "-", "-"}},
        {L"Res\\Logo.png", {"replace", "-", "-"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Utf8(row.pszName));
        std::vector<std::string> expected = row.cells;
        expected.push_back(Utf8(strDir + row.pszName));
        EXPECT_EQ(FileRow(strOut, strDir + row.pszName), expected) << strOut;
    }

    // The installed uninstaller is this test's own copy, without a version: replaced.
    std::vector<std::string> uninstaller =
        FileRow(strOut, UninstallerRow(strDir));
    ASSERT_EQ(uninstaller.size(), 4u) << strOut;
    EXPECT_EQ(uninstaller[0], "replace");
    // The third cell is the installed version, which this copy does not have.
    EXPECT_EQ(uninstaller[2], "-");

    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    // A 32-bit process on 64-bit Windows registers through the SysWow64 copy of regsvr32.
    std::wstring strTool = std::wstring(szWindows) + (IsWow64() ? L"\\SysWow64" : L"\\System32") + L"\\regsvr32.exe";
    // Section keeps the raw line, so the two-blank indent is part of the expected text.
    EXPECT_EQ(Section(strOut, "COM registrations"),
              std::vector<std::string>{"  " + Utf8(strTool + L" /s \"" + strDir + L"Assist.dll\"")});

    const std::wstring strMenu = SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\Quill\\QuillAssist\\";
    const std::wstring strDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\";
    const std::string strToolTarget = "-> " + Utf8(strDir + L"QuillAssist.exe");
    std::vector<std::vector<std::string>> shortcuts;
    // The title must match exactly, or Section returns nothing and the comparison fails.
    for (const std::string& strLine : Section(strOut, "Shortcuts (those of all three languages are removed first)"))
        shortcuts.push_back(Cells(strLine));
    EXPECT_EQ(shortcuts, (std::vector<std::vector<std::string>>{
                             {Utf8(strMenu + L"QuillAssist Manager.lnk"), strToolTarget},
                             {Utf8(strDesktop + L"QuillAssist Manager.lnk"), strToolTarget},
                             {Utf8(strMenu + L"Uninstall QuillAssist.lnk"), "-> " + Utf8(strDir + L"Uninstall.exe")},
                             {Utf8(strDesktop + L"QuillAssist.lnk"), strToolTarget + " (empty arguments)"},
                         }))
        << strOut;

    std::vector<std::vector<std::string>> registry;
    for (const std::string& strLine : Section(strOut, "Registry values"))
        registry.push_back(Cells(strLine));
    // The key line is a single cell; each value line below it splits into name, type and data.
    EXPECT_EQ(registry, (std::vector<std::vector<std::string>>{
                            {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\"
                             "{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90} (32-bit view)"},
                            {"DisplayName", "REG_SZ", "QuillAssist"},
                            {"Publisher", "REG_SZ", "Quill Sample Works"},
                            {"DisplayVersion", "REG_SZ", "1.0.0.1"},
                            {"UninstallString", "REG_SZ", "\"" + Utf8(strDir + L"Uninstall.exe") + "\""},
                            {"QuietUninstallString", "REG_SZ", "\"" + Utf8(strDir + L"Uninstall.exe") + "\" /QUIET"},
                            {"Language", "REG_DWORD", "1"},
                        }))
        << strOut;
    EXPECT_NE(strOut.find("\nRestart needed: yes\n"), std::string::npos) << strOut;

    // The engine does what the plan said: the held file fails the installation and
    // stays, the newer library stays, the loaded one is parked for a restart.
    const std::vector<CPendingRenames::Op> pendingBeforeInstall = CPendingRenames::Read();
    CPackageExecutor engine(nullptr);
    // Install returns 0 because the held file fails the run; the restart is needed because the
    // loaded Assist.dll was parked.
    EXPECT_EQ(engine.Install(0), 0);
    EXPECT_EQ(engine.NeedReboot(), 1);
    // The held file keeps its changed bytes and the newer library is not downgraded.
    EXPECT_EQ(ReadBytes(strDir + L"QuillConfig.bin"), "changed after installation");
    EXPECT_EQ(ReadBytes(strDir + L"DataCollector.dll"), newer);
    EXPECT_EQ(CPendingRenames::NewDeletions(pendingBeforeInstall).size(), 1u) << "the parked Assist.dll";
}

// The removal deletes only what the product placed: the plan tells which kept files it
// will leave, by the record of the earlier runs.
TEST_F(PlanToolTest, KeptFilesTheProductDidNotPlaceAreLeftByTheRemoval)
{
    const std::wstring strDir = InstallDir();
    {
        CPackageExecutor engine(nullptr);
        ASSERT_EQ(engine.Install(0), 1);
    }
    const std::string newer = ReadBytes(BesideTest(L"plan_newer.dll"));
    ASSERT_FALSE(newer.empty());
    ASSERT_TRUE(WriteBytes(strDir + L"DataCollector.dll", newer));
    // The header names Uninstall.dat, the record of placed files, and its note follows on the same
    // line.
    const std::string strHeader = "\n  placed files   " + Utf8(strDir + L"Uninstall.dat");

    std::string strOut = Plan();
    // With the record present, the plan counts the entries from the first run and shows the newer
    // DataCollector.dll row with no note.
    EXPECT_NE(strOut.find(strHeader + " (8 placed earlier)\n"), std::string::npos) << strOut;
    EXPECT_EQ(FileRow(strOut, strDir + L"DataCollector.dll"),
              (std::vector<std::string>{KEEP_NEWER, "1.0.0.1", "9.0.0.0", Utf8(strDir + L"DataCollector.dll")}))
        << "placed by the first run, so the removal takes it";

    // Deleting the record leaves the plan with no placed files, so the kept newer library is
    // marked as one the removal leaves.
    ASSERT_TRUE(DeleteFileW((strDir + L"Uninstall.dat").c_str()));
    strOut = Plan();
    EXPECT_NE(strOut.find(strHeader + " (none yet)\n"), std::string::npos) << strOut;
    EXPECT_EQ(FileRow(strOut, strDir + L"DataCollector.dll"),
              (std::vector<std::string>{std::string(KEEP_NEWER) + " (not placed by this product: the removal leaves it)",
                                        "1.0.0.1", "9.0.0.0", Utf8(strDir + L"DataCollector.dll")}))
        << strOut;
}

// Runs without the fixture: nothing is installed, and each case only checks how the tool refuses
// bad input.
TEST(InspectPlan, BadInput)
{
    const struct {
        std::wstring strArgs;
        const char* pszError;
    } cases[] = {
        {L"plan", "usage: vantor-inspect plan SETUP.EXE [LANGUAGE_ID]"},
        {L"plan \"" VANTOR_SETUP_EXE L"\" 3", "the language id is 0, 1 or 2, not '3'"},
        {L"plan C:\\no-such-setup.exe", "cannot be opened as a program"},
        // A program without a package: the inspector itself.
        {L"plan \"" VANTOR_INSPECT_EXE L"\"", "could not be unpacked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.strArgs));
        CInspectResult result = RunInspect(c.strArgs);
        // Every refusal exits 1, prints nothing on stdout and puts the reason on stderr.
        EXPECT_EQ(result.u4ExitCode, 1u);
        EXPECT_EQ(result.strOut, "");
        EXPECT_NE(result.strErr.find(c.pszError), std::string::npos) << result.strErr;
    }
}

}  // namespace
