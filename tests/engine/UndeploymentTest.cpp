// The file step of uninstallation in the Program Files folder of the Wine prefix.
// DeployFile does the per-file work; until the engine's sources meet, this branch
// links a stand-in for it (engine/StubsForEngine2.cpp), so these cases are to be run
// again with the real one.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/Engine2TestSupport.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

namespace {

const wchar_t VENDOR_DIR[] = L"Vantor Engine2 Undeploy";

// Renames a file for the life of the object; a rename left by a run that died is
// undone first.
class CHiddenFile {
public:
    explicit CHiddenFile(const std::wstring& strPath) : _strPath(strPath), _strHidden(strPath + L".vantor-hidden")
    {
        Restore(strPath + L".vantor-hidden", strPath);
        _bHidden = MoveFileW(_strPath.c_str(), _strHidden.c_str()) != FALSE;
    }
    ~CHiddenFile()
    {
        if (_bHidden)
            MoveFileW(_strHidden.c_str(), _strPath.c_str());
    }
    bool Hidden() const { return _bHidden; }
    static void Restore(const std::wstring& strHidden, const std::wstring& strPath)
    {
        if (FileExists(strHidden) && !FileExists(strPath))
            MoveFileW(strHidden.c_str(), strPath.c_str());
    }

private:
    std::wstring _strPath;
    std::wstring _strHidden;
    bool _bHidden = false;
};

// The registration tool the engine starts for a 32-bit component.
std::wstring RegistrationTool()
{
    wchar_t szFolder[MAX_PATH] = {0};
    if (!IsWow64() || !GetSystemWow64DirectoryW(szFolder, MAX_PATH))
        GetSystemDirectoryW(szFolder, MAX_PATH);
    return std::wstring(szFolder) + L"\\regsvr32.exe";
}

class UndeploymentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _strVendor = std::wstring(_engine.GetProgramFilesDir()) + VENDOR_DIR;
        _strFolder = _strVendor + L"\\Product\\";
        _strUninstaller = _strFolder + L"Uninstall.exe";
        CHiddenFile::Restore(RegistrationTool() + L".vantor-hidden", RegistrationTool());
        CTempDir::RemoveTree(_strVendor);
        ASSERT_TRUE(LoadLanguage(L"UndeployEN")) << "signed language files missing in " << Narrow(ENGINE2_LANG_DIR);
    }
    void TearDown() override { CTempDir::RemoveTree(_strVendor); }

    // Configures the entries (paths relative to the install folder) with the uninstaller.
    bool Configure(const std::vector<TestFileEntry>& entries)
    {
        std::vector<TestFileEntry> files = entries;
        for (TestFileEntry& entry : files)
            entry.strDest = _strFolder + entry.strDest;
        return UseInstallConfig(L"UndeployEN", L"UndeployEN", L"UndeployEN", _strUninstaller, files);
    }
    std::wstring In(const std::wstring& strName) const { return _strFolder + strName; }

    CPackageExecutor _engine{nullptr};
    std::wstring _strVendor;
    std::wstring _strFolder;
    std::wstring _strUninstaller;
};

}  // namespace

// A shared file directly in the install folder went with the files the product wrote there.
TEST_F(UndeploymentTest, RemovesTheProductsFilesAndKeepsSharedOnesWithTheirFolder)
{
    TestFileEntry shared;
    shared.strDest = L"shared.dll";
    shared.bShare = true;
    ASSERT_TRUE(Configure({{L"a.dll"}, {L"Sub\\b.dat"}, shared, {L"missing.dll"}}));
    for (const wchar_t* pszName : {L"a.dll", L"Sub\\b.dat", L"shared.dll", L"Uninstall.exe", L"runtime.log"})
        ASSERT_TRUE(Plant(In(pszName)));

    CLogCapture log;
    EXPECT_EQ(1, _engine.UndeployFiles());
    EXPECT_FALSE(FileExists(In(L"a.dll")));
    EXPECT_FALSE(FileExists(In(L"Sub\\b.dat")));
    EXPECT_FALSE(IsDirectory(In(L"Sub").c_str())) << "the emptied folder of an entry goes";
    EXPECT_TRUE(FileExists(In(L"shared.dll")));
    EXPECT_FALSE(FileExists(In(L"runtime.log"))) << "files written at run time go with the folder";
    EXPECT_FALSE(FileExists(_strUninstaller));
    EXPECT_TRUE(IsDirectory(_strFolder.c_str())) << "the folder holds the shared file";
    EXPECT_EQ(1, RecordLevel("CPackageExecutor::UndeployFiles()"));
    EXPECT_EQ(1, RecordLevel("delete file: " + Narrow(_strUninstaller)));
    EXPECT_EQ(1, RecordLevel("delete dir: " + Narrow(_strFolder)));
}

TEST_F(UndeploymentTest, RemovesTheFolderWhenNothingOfTheProductIsLeft)
{
    ASSERT_TRUE(Configure({{L"a.dll"}}));
    for (const wchar_t* pszName : {L"a.dll", L"Uninstall.exe", L"runtime.log", L"desktop.ini"})
        ASSERT_TRUE(Plant(In(pszName)));
    SetFileAttributesW(In(L"desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW(In(L"runtime.log").c_str(), FILE_ATTRIBUTE_READONLY);

    const int nPendingBefore = CountPendingRenames(VENDOR_DIR);
    EXPECT_EQ(1, _engine.UndeployFiles());
    EXPECT_FALSE(FileExists(_strFolder));
    EXPECT_TRUE(IsDirectory(_strVendor.c_str())) << "only the product's own folder is removed";
    EXPECT_EQ(nPendingBefore, CountPendingRenames(VENDOR_DIR));

    // Nothing left to remove: no deletion at restart for a folder that is not there.
    EXPECT_EQ(1, _engine.UndeployFiles());
    EXPECT_EQ(nPendingBefore, CountPendingRenames(VENDOR_DIR));
}

// The emptied folders of the entries stayed behind, and with them the install folder,
// which was only scheduled for deletion at restart and so was never removed.
TEST_F(UndeploymentTest, RemovesTheEmptiedFoldersOfTheEntriesDeepestFirst)
{
    TestFileEntry shared;
    shared.strDest = L"Lib\\shared.dll";
    shared.bShare = true;
    const struct {
        const char* pszCase;
        std::vector<TestFileEntry> entries;
        std::vector<const wchar_t*> planted;  // besides the entries and the uninstaller
        std::vector<const wchar_t*> folders;  // made empty, by the product
        std::vector<const wchar_t*> gone;
        std::vector<const wchar_t*> kept;
        bool bFolderGone;
    } cases[] = {
        {"nested entries", {{L"a.dll"}, {L"Res\\Logo.png"}, {L"Deep\\Er\\c.dat"}}, {}, {},
         {L"Res", L"Deep\\Er", L"Deep"}, {}, true},
        {"a file the product wrote", {{L"Data\\x.dat"}, {L"Res\\Logo.png"}}, {L"Data\\written.log"}, {},
         {L"Data\\x.dat", L"Res"}, {L"Data\\written.log"}, false},
        {"a shared entry", {shared, {L"Lib\\own.dll"}}, {}, {}, {L"Lib\\own.dll"}, {L"Lib\\shared.dll"}, false},
        {"folders no entry lived in", {{L"Deep\\c.dat"}}, {}, {L"Empty", L"Deep\\Cache"}, {L"Deep\\c.dat"},
         {L"Empty", L"Deep\\Cache"}, false},
    };
    for (const auto& c : cases) {
        CTempDir::RemoveTree(_strVendor);
        ASSERT_TRUE(Configure(c.entries)) << c.pszCase;
        for (const TestFileEntry& entry : c.entries)
            ASSERT_TRUE(Plant(In(entry.strDest))) << c.pszCase;
        for (const wchar_t* pszName : c.planted)
            ASSERT_TRUE(Plant(In(pszName), "written by the product")) << c.pszCase;
        ASSERT_TRUE(Plant(_strUninstaller)) << c.pszCase;
        for (const wchar_t* pszName : c.folders)
            ASSERT_TRUE(CreateDirectoryW(In(pszName).c_str(), nullptr)) << c.pszCase;

        const int nPendingBefore = CountPendingRenames(VENDOR_DIR);
        EXPECT_EQ(1, _engine.UndeployFiles()) << c.pszCase;
        for (const wchar_t* pszName : c.gone)
            EXPECT_FALSE(FileExists(In(pszName))) << c.pszCase << ": " << Narrow(pszName);
        for (const wchar_t* pszName : c.kept)
            EXPECT_TRUE(FileExists(In(pszName))) << c.pszCase << ": " << Narrow(pszName);
        for (const wchar_t* pszName : c.planted)
            EXPECT_EQ("written by the product", ReadBytes(In(pszName))) << c.pszCase << ": " << Narrow(pszName);
        EXPECT_EQ(c.bFolderGone, !FileExists(_strFolder)) << c.pszCase;
        if (c.bFolderGone) {
            EXPECT_EQ(nPendingBefore, CountPendingRenames(VENDOR_DIR)) << c.pszCase << ": removed at once";
        }
        EXPECT_TRUE(IsDirectory(_strVendor.c_str())) << c.pszCase << ": only the product's own folders go";
    }
}

// An entry outside the install folder lends no folder to the removal, even when the
// folder is left empty.
TEST_F(UndeploymentTest, LeavesTheFoldersOfEntriesOutsideTheInstallFolder)
{
    ASSERT_TRUE(Configure({{L"a.dll"}, {L"..\\Beside\\b.dat"}}));
    ASSERT_TRUE(Plant(In(L"a.dll")));
    ASSERT_TRUE(Plant(_strVendor + L"\\Beside\\b.dat"));
    ASSERT_TRUE(Plant(_strUninstaller));

    EXPECT_EQ(1, _engine.UndeployFiles());
    EXPECT_FALSE(FileExists(_strVendor + L"\\Beside\\b.dat"));
    EXPECT_TRUE(IsDirectory((_strVendor + L"\\Beside").c_str()));
    EXPECT_FALSE(FileExists(_strFolder));
}

TEST_F(UndeploymentTest, StopsAtTheFirstEntryThatCannotBeRemoved)
{
    const struct {
        const char* pszCase;
        bool bNeedRegister;
        bool bFolder;  // the entry's path holds a folder, which a file deletion cannot remove
        const char* pszRecord;
    } cases[] = {
        {"unregistration cannot start", true, false, "Uninstall CPackageExecutor::DeployFile()->Failed to Register file: "},
        {"deletion fails", false, true, "Uninstall CPackageExecutor::DeployFile()->Failed to Delete file: "},
    };
    for (const auto& c : cases) {
        CTempDir::RemoveTree(_strVendor);
        TestFileEntry blocker;
        blocker.strDest = L"blocker.dll";
        blocker.bNeedRegister = c.bNeedRegister;
        ASSERT_TRUE(Configure({{L"first.dat"}, blocker, {L"later.dat"}}));
        for (const wchar_t* pszName : {L"first.dat", L"later.dat", L"Uninstall.exe", L"runtime.log"})
            ASSERT_TRUE(Plant(In(pszName)));
        if (c.bFolder)
            ASSERT_TRUE(Plant(In(L"blocker.dll\\inside.dat")));
        else
            ASSERT_TRUE(Plant(In(L"blocker.dll")));

        CLogCapture log;
        {
            std::unique_ptr<CHiddenFile> tool;
            if (c.bNeedRegister) {
                tool.reset(new CHiddenFile(RegistrationTool()));
                ASSERT_TRUE(tool->Hidden()) << Narrow(RegistrationTool());
            }
            EXPECT_EQ(0, _engine.UndeployFiles()) << c.pszCase;
        }
        EXPECT_FALSE(FileExists(In(L"first.dat"))) << c.pszCase;
        for (const wchar_t* pszName : {L"blocker.dll", L"later.dat", L"Uninstall.exe", L"runtime.log"})
            EXPECT_TRUE(FileExists(In(pszName))) << c.pszCase << ": " << Narrow(pszName);
        EXPECT_EQ(3, RecordLevel(c.pszRecord)) << c.pszCase;
        EXPECT_EQ(0, RecordLevel("delete dir: ")) << c.pszCase;
    }
    EXPECT_TRUE(FileExists(RegistrationTool()));
}

// An empty install root (a language file that failed to load) made the install folder
// Program Files itself: every file directly in it was deleted and the folder was
// scheduled for deletion at restart.
TEST_F(UndeploymentTest, RefusedInstallFoldersLeaveEverythingOutsideTheProductAlone)
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    const std::wstring strProgramFiles(_engine.GetProgramFilesDir());
    const std::wstring planted[] = {
        strProgramFiles + L"vantor-engine2-planted.txt",
        std::wstring(szWindows) + L"\\vantor-engine2-planted.txt",
        std::wstring(szWindows).substr(0, 3) + L"vantor-engine2-planted.txt",
    };
    const std::wstring outside[] = {
        strProgramFiles.substr(0, strProgramFiles.size() - 1),
        szWindows,
        std::wstring(szWindows).substr(0, 2),
    };
    // Deletions at restart of one of those folders themselves.
    auto CountOutside = [&outside]() {
        int n = 0;
        for (const std::wstring& strEntry : CPendingRenames::Paths())
            for (const std::wstring& strFolder : outside)
                n += !lstrcmpiW(strEntry.c_str(), (L"\\??\\" + strFolder).c_str()) ||
                     !lstrcmpiW(strEntry.c_str(), (L"\\??\\" + strFolder + L"\\").c_str());
        return n;
    };
    for (const wchar_t* pszLanguage : {L"UndeployRootMissing", L"UndeployRootEmpty", L"UndeployRootBackslash",
                                       L"UndeployRootHere", L"UndeployRootOut", L"UndeployRootDrive",
                                       L"UndeployRootUp"}) {
        for (const std::wstring& strPath : planted)
            ASSERT_TRUE(Plant(strPath, "planted by the test"));
        ASSERT_TRUE(Configure({{L"a.dll"}}));
        ASSERT_TRUE(Plant(In(L"a.dll")));
        ASSERT_TRUE(Plant(_strUninstaller));
        ASSERT_TRUE(LoadLanguage(pszLanguage));
        CLogCapture log;
        const int nOutsideBefore = CountOutside();
        EXPECT_EQ(1, _engine.UndeployFiles()) << Narrow(pszLanguage);
        for (const std::wstring& strPath : planted)
            EXPECT_EQ("planted by the test", ReadBytes(strPath)) << Narrow(pszLanguage) << ": " << Narrow(strPath);
        EXPECT_EQ(nOutsideBefore, CountOutside()) << Narrow(pszLanguage) << ": scheduled for deletion at restart";
        EXPECT_EQ(3, RecordLevel("CPackageExecutor::UndeployFiles()->Refused install folder")) << Narrow(pszLanguage);
        // The configured files and the uninstaller are still removed; the folder stays.
        EXPECT_FALSE(FileExists(In(L"a.dll"))) << Narrow(pszLanguage);
        EXPECT_FALSE(FileExists(_strUninstaller)) << Narrow(pszLanguage);
        EXPECT_TRUE(IsDirectory(_strFolder.c_str())) << Narrow(pszLanguage);
    }
    for (const std::wstring& strPath : planted)
        DeleteFileW(strPath.c_str());
}
