#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine/Deployment.h"
#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/Engine2Paths.h"
#include "tests/engine/EngineTestSupport.h"
#include "util/SystemInfo.h"

namespace {

// The product of the signed language files: its uninstall entry can be written, or,
// with "SequenceRefusedEN", is refused (the uninstaller would lie outside Program Files).
const wchar_t SEQUENCE_ENTRY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Vantor-Engine-Sequence}";

std::wstring Language(const wchar_t* pszName)
{
    return std::wstring(ENGINE2_LANG_DIR) + L"\\" + pszName + L".ini";
}

bool EntryExists()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SEQUENCE_ENTRY, 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Has the language of the configuration loaded, as the start-up does.
bool SelectLanguage()
{
    return GetPackageParser()->GetInstallCfgFile(1) != FALSE;
}

// Sets the cancel flag when the engine registers its first component: the file has
// been placed by then, and the next one is not.
std::atomic<bool> g_bCancelAtRegister{false};
int32_t CancelAtRegister(const wchar_t*, bool, int32_t)
{
    g_bCancelAtRegister = true;
    return 1;
}

// The machine type of System32\kernel32.dll as the calling thread sees it: AMD64 while
// WOW64 file-system redirection is off, I386 while it is on.
WORD System32Machine()
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    std::string image = ReadBytes(std::wstring(szWindows) + L"\\System32\\kernel32.dll");
    if (image.size() < 0x40)
        return 0;
    DWORD dwPe = *reinterpret_cast<const DWORD*>(&image[0x3C]);
    if (dwPe + 6 > image.size() || image.compare(dwPe, 4, std::string("PE\0\0", 4)) != 0)
        return 0;
    return *reinterpret_cast<const WORD*>(&image[dwPe + 4]);
}

// Records each progress value, and whether redirection was off on the calling thread then.
class CRecordingObserver : public CProgressObserver {
public:
    int32_t OnProgress(int32_t nPercentage) override
    {
        values.push_back(nPercentage);
        redirectionOff.push_back(System32Machine() == IMAGE_FILE_MACHINE_AMD64);
        threads.push_back(GetCurrentThreadId());
        return 0;
    }
    std::vector<int32_t> values;
    std::vector<bool> redirectionOff;
    std::vector<DWORD> threads;
};

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadTestPackage());
        ASSERT_EQ(System32Machine(), IMAGE_FILE_MACHINE_I386) << "redirection is off before the test";
        RegisterCalls().clear();
        RegisterAnswer() = 1;
        SetRegisterFileOverride(RecordRegister);
    }
    void TearDown() override
    {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, SEQUENCE_ENTRY, KEY_WOW64_32KEY, 0);
        SetRegisterFileOverride(nullptr);
        ResetSystemInfoOverride();
        SuspendFsRedirection(false);
    }

    // Lines of the trace log that contain the text, in order.
    static std::vector<std::string> Lines(const CLogCapture& log, const std::string& strText)
    {
        std::vector<std::string> lines;
        for (const std::string& m : log.Messages())
            if (m.find(strText) != std::string::npos)
                lines.push_back(m);
        return lines;
    }

    // A configuration whose uninstallation stops at its first entry (the component's
    // unregistration cannot start), so that no uninstallation here removes more. No
    // record of placed files is left from an installation before: the component counts
    // as the product's.
    bool LoadStoppingUninstallConfig()
    {
        std::wstring strComponent = _dir / L"Component.dll";
        RegisterAnswer() = 0;
        DeleteFileW((_dir / L"Uninstall.dat").c_str());
        return WriteBytes(strComponent, "installed") &&
               LoadTestConfig(_dir, {{"\\PackageFiles\\v1.dll", strComponent, "needRegister=\"true\""}},
                              _dir / L"Uninstall.exe", Language(L"SequenceEN")) &&
               SelectLanguage();
    }

    CTempDir _dir;
};

TEST_F(SequenceTest, ProgramFilesFolderIsOnTheWindowsDrive)
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    std::wstring strDrive(szWindows, 3);

    CPackageExecutor wow64(nullptr);
    EXPECT_EQ(wow64.GetProgramFilesDir().Str(), strDrive + L"Program Files (x86)\\");
    EXPECT_EQ(wow64.NeedReboot(), 0);

    SetSystemInfoOverride(true, 0);
    CPackageExecutor native(nullptr);
    EXPECT_EQ(native.GetProgramFilesDir().Str(), strDrive + L"Program Files\\");
}

TEST_F(SequenceTest, InstallWithAFailingFileStepRunsEveryStep)
{
    CLogCapture log;
    ASSERT_TRUE(LoadTestConfig(_dir,
                               {{"\\PackageFiles\\nothing.txt", _dir / L"broken.txt", ""},
                                {"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}},
                               _dir / L"Uninstall.exe"));
    CRecordingObserver observer;
    CPackageExecutor engine(&observer);
    EXPECT_EQ(engine.Install(0), 0);

    // Half the entries placed (the first one failed) moves the bar half-way.
    EXPECT_EQ(observer.values, (std::vector<int32_t>{25, 36, 48, 75, 85, 100}));
    EXPECT_EQ(observer.redirectionOff, std::vector<bool>(6, true)) << "redirection was not off during the steps";
    EXPECT_EQ(observer.threads, std::vector<DWORD>(6, GetCurrentThreadId()));
    EXPECT_EQ(System32Machine(), IMAGE_FILE_MACHINE_I386) << "redirection was not restored";
    EXPECT_EQ(ReadBytes(_dir / L"a.txt"), "new text");
    EXPECT_TRUE(FileExists(_dir / L"Uninstall.exe"));

    const char* const steps[] = {"CloseAppBeforeInstallation", "DeployFiles", "SetShortcut",
                                 "SetRegistry",                "RebuildIconCache", "Finished!"};
    std::vector<std::string> lines = Lines(log, "CPackageExecutor::Install()->");
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i], std::string("CPackageExecutor::Install()->") + steps[i]);
}

// The files placed and the entry written: success. A refused entry fails the
// installation, since the product could not be removed through the list.
TEST_F(SequenceTest, InstallSucceedsOnlyWithItsFilesAndItsEntry)
{
    const struct {
        const wchar_t* pszLanguage;
        int32_t nResult;
    } cases[] = {
        {L"SequenceEN", 1},
        {L"SequenceRefusedEN", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.pszLanguage));
        ASSERT_TRUE(LoadTestConfig(_dir, {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}}, _dir / L"Uninstall.exe",
                                   Language(c.pszLanguage)));
        ASSERT_TRUE(SelectLanguage());
        CRecordingObserver observer;
        CPackageExecutor engine(&observer);
        EXPECT_EQ(engine.Install(1), c.nResult);
        EXPECT_EQ(observer.values, (std::vector<int32_t>{25, 48, 75, 85, 100}));
        EXPECT_EQ(engine.NeedReboot(), 0);
        EXPECT_FALSE(engine.WasCancelled());
        EXPECT_EQ(ReadBytes(_dir / L"a.txt"), "new text");
        EXPECT_EQ(EntryExists(), c.nResult == 1);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, SEQUENCE_ENTRY, KEY_WOW64_32KEY, 0);
    }
}

// The bar follows the files: each value between 25 and 48 is the share of the entries
// placed when it is reported, and no value is told twice.
TEST_F(SequenceTest, FileStepMovesTheBarWithTheEntriesPlaced)
{
    const int nEntries = 50;
    std::vector<ConfigEntry> entries;
    std::vector<std::wstring> dests;
    for (int i = 0; i < nEntries; ++i) {
        dests.push_back(_dir / (L"a" + std::to_wstring(i) + L".txt"));
        entries.push_back({"\\PackageFiles\\a.txt", dests.back(), ""});
    }
    ASSERT_TRUE(LoadTestConfig(_dir, entries, _dir / L"Uninstall.exe", Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());

    struct CPlacedCounter : public CProgressObserver {
        int32_t OnProgress(int32_t nPercentage) override
        {
            int nPlaced = 0;
            for (const std::wstring& strDest : *pDests)
                nPlaced += FileExists(strDest) ? 1 : 0;
            values.push_back(nPercentage);
            placed.push_back(nPlaced);
            return 0;
        }
        const std::vector<std::wstring>* pDests = nullptr;
        std::vector<int32_t> values;
        std::vector<int> placed;
    } observer;
    observer.pDests = &dests;
    CPackageExecutor engine(&observer);
    EXPECT_EQ(engine.Install(0), 1);

    ASSERT_GE(observer.values.size(), 5u);
    EXPECT_EQ(observer.values.front(), 25);
    EXPECT_EQ(observer.values.back(), 100);
    int nBetween = 0;
    for (size_t i = 0; i < observer.values.size(); ++i) {
        int32_t nValue = observer.values[i];
        if (i > 0) {
            EXPECT_GT(nValue, observer.values[i - 1]) << "at report " << i;
        }
        if (nValue > 25 && nValue < 48) {
            ++nBetween;
            EXPECT_EQ(nValue, 25 + 23 * observer.placed[i] / nEntries) << "at report " << i;
        }
    }
    EXPECT_GE(nBetween, 20) << "the bar sat still during the copy";
    EXPECT_NE(std::find(observer.values.begin(), observer.values.end(), 48), observer.values.end());
}

// Cancel before the first file changes nothing: no file, no uninstaller, no record of
// placed files, no shortcut and no entry.
TEST_F(SequenceTest, CancelBeforeTheFirstFileChangesNothing)
{
    CLogCapture log;
    ASSERT_TRUE(LoadTestConfig(_dir,
                               {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""},
                                {"\\PackageFiles\\v1.dll", _dir / L"v1.dll", ""}},
                               _dir / L"Uninstall.exe", Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());
    std::atomic<bool> bCancel{true};
    CRecordingObserver observer;
    CPackageExecutor engine(&observer);
    engine.SetCancelFlag(&bCancel);
    EXPECT_EQ(engine.Install(0), 0);
    EXPECT_TRUE(engine.WasCancelled());
    EXPECT_EQ(observer.values, (std::vector<int32_t>{25, 48}));
    EXPECT_EQ(System32Machine(), IMAGE_FILE_MACHINE_I386) << "redirection was not restored";
    EXPECT_FALSE(FileExists(_dir / L"a.txt"));
    EXPECT_FALSE(FileExists(_dir / L"v1.dll"));
    EXPECT_FALSE(FileExists(_dir / L"Uninstall.exe"));
    EXPECT_FALSE(FileExists(_dir / L"Uninstall.dat"));
    EXPECT_FALSE(EntryExists());
    EXPECT_TRUE(log.Contains("CPackageExecutor::DeployFiles()->Cancelled after 0 of 2 files."));
    EXPECT_EQ(Lines(log, "CPackageExecutor::Install()->SetShortcut").size(), 0u);

    bCancel = false;
    EXPECT_EQ(engine.Install(0), 1) << "a flag that is not set changes nothing";
    EXPECT_FALSE(engine.WasCancelled());
    EXPECT_EQ(ReadBytes(_dir / L"a.txt"), "new text");
    EXPECT_TRUE(EntryExists());
}

// Cancel once a file was placed stops before the next one; the rest of the sequence
// still runs, so that what was placed can be removed again.
TEST_F(SequenceTest, CancelAfterAFileWasPlacedKeepsItRemovable)
{
    ASSERT_TRUE(LoadTestConfig(_dir,
                               {{"\\PackageFiles\\a.txt", _dir / L"a.txt", "needRegister=\"true\""},
                                {"\\PackageFiles\\v1.dll", _dir / L"v1.dll", ""}},
                               _dir / L"Uninstall.exe", Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());
    g_bCancelAtRegister = false;
    SetRegisterFileOverride(CancelAtRegister);
    CRecordingObserver observer;
    CPackageExecutor engine(&observer);
    engine.SetCancelFlag(&g_bCancelAtRegister);
    EXPECT_EQ(engine.Install(0), 0);
    EXPECT_TRUE(engine.WasCancelled());
    EXPECT_EQ(observer.values, (std::vector<int32_t>{25, 36, 48, 75, 85, 100}));
    EXPECT_EQ(ReadBytes(_dir / L"a.txt"), "new text");
    EXPECT_FALSE(FileExists(_dir / L"v1.dll"));
    EXPECT_TRUE(FileExists(_dir / L"Uninstall.exe"));
    EXPECT_TRUE(FileExists(_dir / L"Uninstall.dat"));
    EXPECT_TRUE(EntryExists());
}

// An uninstallation whose file step fails: the component's unregistration cannot start.
// The product stays in the list, to be removed again.
TEST_F(SequenceTest, UninstallReportsEveryStepAndRestoresRedirection)
{
    ASSERT_TRUE(LoadStoppingUninstallConfig());
    CPackageExecutor(nullptr).SetRegistry(1);
    ASSERT_TRUE(EntryExists());
    CRecordingObserver observer;
    CPackageExecutor engine(&observer);
    EXPECT_EQ(engine.Uninstall(), 0);
    EXPECT_TRUE(EntryExists()) << "the entry went although files stayed";
    EXPECT_EQ(observer.values, (std::vector<int32_t>{30, 55, 90, 100}));
    EXPECT_EQ(observer.redirectionOff, std::vector<bool>(4, true)) << "redirection was not off during the steps";
    EXPECT_EQ(System32Machine(), IMAGE_FILE_MACHINE_I386) << "redirection was not restored";
    EXPECT_TRUE(FileExists(_dir / L"Component.dll"));
}

// The entry goes only once the files are gone: a removal cut short while it deleted
// files leaves the product in the list.
TEST_F(SequenceTest, UninstallRemovesTheEntryAfterTheFiles)
{
    ASSERT_TRUE(LoadTestConfig(_dir, {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}}, _dir / L"Uninstall.exe",
                               Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());
    ASSERT_EQ(CPackageExecutor(nullptr).Install(0), 1);
    ASSERT_TRUE(EntryExists());
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.Uninstall(), 1);
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(FileExists(_dir / L"a.txt"));
    EXPECT_FALSE(FileExists(_dir / L"Uninstall.exe"));
}

TEST_F(SequenceTest, ThirtyTwoBitWindowsLeavesRedirectionAlone)
{
    SetSystemInfoOverride(true, 0);
    ASSERT_TRUE(LoadTestConfig(_dir, {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}}, _dir / L"Uninstall.exe",
                               Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());
    CRecordingObserver installing;
    CPackageExecutor engine(&installing);
    EXPECT_EQ(engine.Install(0), 1);
    EXPECT_EQ(installing.redirectionOff, std::vector<bool>(5, false));

    ASSERT_TRUE(LoadStoppingUninstallConfig());
    CRecordingObserver uninstalling;
    CPackageExecutor second(&uninstalling);
    second.Uninstall();
    EXPECT_EQ(uninstalling.redirectionOff, std::vector<bool>(4, false));
}

// The dialog makes engines without an observer for its other calls; a sequence run on
// one must not crash on the missing observer.
TEST_F(SequenceTest, SequencesRunWithoutAnObserver)
{
    ASSERT_TRUE(LoadTestConfig(_dir, {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}}, _dir / L"Uninstall.exe",
                               Language(L"SequenceEN")));
    ASSERT_TRUE(SelectLanguage());
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.Install(0), 1);
    ASSERT_TRUE(LoadStoppingUninstallConfig());
    CPackageExecutor second(nullptr);
    EXPECT_EQ(second.Uninstall(), 0);
    EXPECT_EQ(System32Machine(), IMAGE_FILE_MACHINE_I386);
}

}  // namespace
