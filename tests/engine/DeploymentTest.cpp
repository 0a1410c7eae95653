/*
 * Tests for the engine's file deployment: DeployFiles walking the configured entries and copying
 * the uninstaller, CopyFile's version rule and its handling of destinations in use, and DeployFile
 * in the install direction (1) and the uninstall direction (3). Each DeploymentTest case loads the
 * test package, routes component registration to RecordRegister with a chosen answer, and takes a
 * snapshot of the pending deletions at restart and of the "_@*.tmp" files in the Windows TEMP
 * folder. TearDown deletes only what appeared since that snapshot. CImageLock stands in for a
 * loaded library so that deletion is refused. CrossVolumeTest runs its cases in a prepared folder
 * on another file system and skips them when that folder is absent.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Deployment.h"
#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/EngineTestSupport.h"
#include "util/SystemInfo.h"

namespace {

// Holds a file the way a loaded library or a running program does: mapped as an
// image, so that deleting it is refused with access denied while it can be renamed.
class CImageLock {
public:
    // Opens with FILE_SHARE_DELETE so the engine can still rename or move the locked file. If the
    // open or the mapping fails, _hMapping stays null and Held() reports false, which the tests
    // assert before relying on the lock.
    explicit CImageLock(const std::wstring& strPath)
    {
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return;
        _hMapping = CreateFileMappingW(hFile, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
        // The section object keeps the file mapped, so the file handle is not needed after this
        // point.
        CloseHandle(hFile);
    }
    ~CImageLock() { Release(); }
    // Can be called more than once, since the handle is nulled after closing. The destructor calls
    // it too.
    void Release()
    {
        if (_hMapping)
            CloseHandle(_hMapping);
        _hMapping = nullptr;
    }
    bool Held() const { return _hMapping != nullptr; }

private:
    HANDLE _hMapping = nullptr;
};

// Returns bare names, not paths, sorted so they can be compared with an expected list or with an
// earlier snapshot. A pattern of "*" also yields "." and "..".
std::vector<std::wstring> Find(const std::wstring& strDir, const wchar_t* pszPattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((strDir + L"\\" + pszPattern).c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder where the engine moves files aside as "_@*.tmp". SetUp, TearDown and the in-use test
// all look for those names here.
std::wstring WindowsTemp()
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    return std::wstring(szWindows) + L"\\TEMP";
}

// Compares paths case-insensitively, so a path reported in another case still counts as found.
bool Contains(const std::vector<std::wstring>& paths, const std::wstring& strPath)
{
    for (const std::wstring& p : paths)
        if (!_wcsicmp(p.c_str(), strPath.c_str()))
            return true;
    return false;
}

// The bytes of a record of placed files holding the paths.
std::string Utf16Record(const std::vector<std::wstring>& paths)
{
    // The expected bytes of Uninstall.dat: a U+FEFF byte order mark, the header line, then one
    // CRLF-terminated path per placed file. With no paths, only the mark and the header remain.
    std::wstring strText = L"\xFEFF" L"VantorPlacedFiles 1\r\n";
    for (const std::wstring& strPath : paths)
        strText += strPath + L"\r\n";
    // Reinterprets the wide string's storage as raw bytes, two per character, so the result
    // compares directly with ReadBytes of the record file.
    return std::string(reinterpret_cast<const char*>(strText.data()), strText.size() * sizeof(wchar_t));
}


// The current directory, changed for the life of the object.
class CCurrentDirectory {
public:
    // Saves the previous directory first, so the destructor can put it back.
    explicit CCurrentDirectory(const std::wstring& strDir)
    {
        GetCurrentDirectoryW(MAX_PATH, _szBefore);
        // Changed() lets the test assert that the switch took effect. Otherwise the "not written
        // into the current directory" checks would prove nothing.
        _bChanged = SetCurrentDirectoryW(strDir.c_str()) != FALSE;
    }
    ~CCurrentDirectory()
    {
        // The directory is restored only when it was actually changed.
        if (_bChanged)
            SetCurrentDirectoryW(_szBefore);
    }
    bool Changed() const { return _bChanged; }

private:
    wchar_t _szBefore[MAX_PATH] = {0};
    bool _bChanged = false;
};

// Builds a single entry for direct DeployFile calls. Source and destination go through CTextValue
// with the ANSI code page. Every other field keeps its default until a case sets it.
CInstallFileInfo Entry(const wchar_t* pszSrc, const std::wstring& strDest)
{
    CInstallFileInfo info;
    info.src = CTextValue(pszSrc, CP_ACP);
    info.dest = CTextValue(strDest.c_str(), CP_ACP);
    return info;
}

class DeploymentTest : public ::testing::Test {
protected:
    // An answer of 1 means registration starts. Cases that need a failure set 0. The override
    // keeps every case from registering anything for real.
    void SetUp() override
    {
        ASSERT_TRUE(LoadTestPackage());
        ASSERT_FALSE(Fixture(L"v1").empty()) << "the version libraries are not beside the test";
        RegisterCalls().clear();
        RegisterAnswer() = 1;
        SetRegisterFileOverride(RecordRegister);
        // Snapshots taken before the case runs. NewDeletions and the TEMP cleanup compare against
        // them, so leftovers from other runs are ignored.
        _pendingBefore = CPendingRenames::Read();
        _movedBefore = Find(WindowsTemp(), L"_@*.tmp");
    }

    // Clears the overrides before cleanup, so that nothing after the case still sees them.
    void TearDown() override
    {
        SetRegisterFileOverride(nullptr);
        ResetSystemInfoOverride();
        // Files moved aside by this test, and its deletions at restart, do not pile up in the prefix.
        for (const std::wstring& strName : Find(WindowsTemp(), L"_@*.tmp"))
            if (std::find(_movedBefore.begin(), _movedBefore.end(), strName) == _movedBefore.end())
                DeleteFileW((WindowsTemp() + L"\\" + strName).c_str());
        // Every deletion at restart scheduled during the case is forgotten again, so none of them
        // runs at the next restart.
        for (const std::wstring& strPath : CPendingRenames::NewDeletions(_pendingBefore))
            CPendingRenames::Forget(strPath);
    }

    // A destination folder of its own for each case.
    std::wstring Folder(const std::wstring& strName)
    {
        // Any failure of CreateDirectoryW, such as the folder already existing, is ignored. The
        // folder lives under the fixture's CTempDir.
        std::wstring strDir = _dir / strName;
        CreateDirectoryW(strDir.c_str(), nullptr);
        return strDir;
    }

    // Only the deletions at restart added since SetUp.
    std::vector<std::wstring> NewDeletions() const { return CPendingRenames::NewDeletions(_pendingBefore); }

    CTempDir _dir;
    std::vector<CPendingRenames::Op> _pendingBefore;
    std::vector<std::wstring> _movedBefore;
};

// ---- DeployFiles ----

TEST_F(DeploymentTest, FailedEntryFailsTheResultButNotTheWalk)
{
    // nResult is what DeployFiles returns. nMessages counts the "Failed to DeployFile" line for
    // the missing entry. The extraction failure line is expected once in both cases.
    struct Case {
        const char* what;
        const wchar_t* pszFailingName;
        int32_t nResult;
        int nMessages;
    } cases[] = {
        {"a failed entry", L"broken.txt", 0, 1},
        {"a failed help file, in any case", L"Manual.CHM", 1, 0},
    };
    // The third argument of LoadTestConfig is the uninstaller's destination. The check below
    // compares that copy with the running test program.
    const std::string self = ReadBytes(OwnExecutable());
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        // Each case gets its own folder, for example "walk0" and then "walk1", so the cases cannot
        // see each other's files.
        std::wstring strDir = Folder(L"walk" + std::to_wstring(i++));
        ASSERT_TRUE(LoadTestConfig(_dir,
                                   {{"\\PackageFiles\\nothing.txt", strDir + L"\\" + c.pszFailingName, ""},
                                    {"\\PackageFiles\\a.txt", strDir + L"\\after.txt", ""}},
                                   strDir + L"\\Uninstall.exe"));
        CPackageExecutor engine(nullptr);
        EXPECT_EQ(engine.DeployFiles(), c.nResult);
        // The entry after the failing one must still be placed.
        EXPECT_EQ(ReadBytes(strDir + L"\\after.txt"), "new text") << "the walk stopped at the failed entry";
        EXPECT_TRUE(ReadBytes(strDir + L"\\Uninstall.exe") == self) << "the uninstaller was not copied";
        EXPECT_EQ(log.Count("Install CPackageExecutor::DeployFile()->Failed to extract file: \\PackageFiles\\nothing.txt"),
                  1);
        EXPECT_EQ(log.Count("Install CPackageExecutor::DeployFile()->Failed to DeployFile file: \\PackageFiles\\nothing.txt"),
                  c.nMessages);
    }
}

// The walk reads every entry through one open package: new files, replaced ones and
// kept ones come out as when each entry opened the package itself, and nothing holds
// the package once the walk ends.
TEST_F(DeploymentTest, OneWalkOverNewReplacedAndKeptFilesLetsThePackageGo)
{
    // The four entries cover a new file in folders that do not exist yet, a replaced text file, a
    // v1 library facing an installed v2 (kept), and a new library.
    std::wstring strDir = Folder(L"one-walk");
    ASSERT_TRUE(WriteBytes(strDir + L"\\old.txt", "old text"));
    ASSERT_TRUE(WriteBytes(strDir + L"\\Newer.dll", Fixture(L"v2")));
    ASSERT_TRUE(LoadTestConfig(_dir,
                               {{"\\PackageFiles\\a.txt", strDir + L"\\new\\deeper\\a.txt", ""},
                                {"\\PackageFiles\\a.txt", strDir + L"\\old.txt", ""},
                                {"\\PackageFiles\\v1.dll", strDir + L"\\Newer.dll", ""},
                                {"\\PackageFiles\\v2.dll", strDir + L"\\Lib.dll", ""}},
                               strDir + L"\\Uninstall.exe"));
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.DeployFiles(), 1);
    EXPECT_EQ(ReadBytes(strDir + L"\\new\\deeper\\a.txt"), "new text");
    EXPECT_EQ(ReadBytes(strDir + L"\\old.txt"), "new text");
    EXPECT_TRUE(ReadBytes(strDir + L"\\Newer.dll") == Fixture(L"v2"));
    EXPECT_TRUE(ReadBytes(strDir + L"\\Lib.dll") == Fixture(L"v2"));
    // Only the installed files: no temporary copy or parked file is left beside them.
    const std::vector<std::wstring> expected = {L"Lib.dll",       L"Newer.dll", L"Uninstall.dat",
                                                L"Uninstall.exe", L"new",       L"old.txt"};
    // The list is in ordinal order, with upper case before lower case, matching the sorted names.
    EXPECT_EQ(NamesIn(strDir), expected);
    // The record beside the uninstaller names the files placed, not the newer one kept.
    EXPECT_EQ(ReadBytes(strDir + L"\\Uninstall.dat"),
              Utf16Record({strDir + L"\\new\\deeper\\a.txt", strDir + L"\\old.txt", strDir + L"\\Lib.dll"}));

    // A share mode of 0 succeeds only when no other handle to the package is open. Success
    // therefore shows the walk released it.
    HANDLE hPackage = CreateFileW(GetPackageParser()->GetPackage().GetPackagePath(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(hPackage, INVALID_HANDLE_VALUE) << "the package is still open";
    if (hPackage != INVALID_HANDLE_VALUE)
        CloseHandle(hPackage);
}

// A destination that is no full path (a macro left unexpanded, a relative path) was
// written relative to the current directory. It fails as any failed entry does, and the
// removal leaves whatever has its name there. A UNC path counts as no full path too.
TEST_F(DeploymentTest, DestinationsThatAreNoFullPathsAreRefused)
{
    // Relative forms, unexpanded macros, root-relative and drive-relative forms, a forward slash,
    // UNC and device paths. Each one must be refused with its own log line.
    const wchar_t* const refused[] = {
        L"relative.txt",
        L"sub\\relative.txt",
        L"%UNKNOWN%\\x.dll",
        L"$(NoSuchFolder)\\x.dll",
        L"\\vantor-engine-from-the-root.txt",
        L"C:vantor-engine-drive-relative.txt",
        L"C:/vantor-engine-forward-slash.txt",
        L"\\\\vantor-no-server\\share\\x.txt",
        L"\\\\?\\C:\\vantor-engine-device.txt",
    };
    const std::wstring strDir = Folder(L"full-paths");
    const std::wstring strCurrent = Folder(L"current");
    std::vector<ConfigEntry> entries;
    for (const wchar_t* pszDest : refused)
        entries.push_back({"\\PackageFiles\\a.txt", pszDest, ""});
    entries.push_back({"\\PackageFiles\\a.txt", strDir + L"\\placed.txt", ""});
    ASSERT_TRUE(LoadTestConfig(_dir, entries, strDir + L"\\Uninstall.exe"));
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    // The drive root of the Windows directory, for example "C:\" from "C:\Windows". The
    // absolute-looking names below are checked there.
    const std::wstring strRoot = std::wstring(szWindows).substr(0, 3);

    CLogCapture log;
    {
        CCurrentDirectory current(strCurrent);
        ASSERT_TRUE(current.Changed());
        CPackageExecutor engine(nullptr);
        // Returns 0 because the refused entries count as failures, even though the last entry
        // succeeds.
        EXPECT_EQ(engine.DeployFiles(), 0);
    }
    EXPECT_EQ(ReadBytes(strDir + L"\\placed.txt"), "new text") << "the walk stopped at a refused entry";
    // Only "." and ".." may be found, so nothing was written here.
    EXPECT_TRUE(Find(strCurrent, L"*").size() == 2) << "written into the current directory";  // "." and ".."
    for (const wchar_t* pszName : {L"vantor-engine-from-the-root.txt", L"vantor-engine-drive-relative.txt",
                                   L"vantor-engine-forward-slash.txt", L"vantor-engine-device.txt"}) {
        EXPECT_FALSE(FileExists(strRoot + pszName)) << Narrow(pszName);
        DeleteFileW((strRoot + pszName).c_str());
    }
    for (const wchar_t* pszDest : refused) {
        SCOPED_TRACE(Narrow(pszDest));
        // Exactly one line per destination, logged at level 3.
        EXPECT_EQ(CLogCapture::Levels("Install CPackageExecutor::DeployFile()->Refused " + Narrow(pszDest) +
                         ": the destination is no full path."),
                  std::vector<int>{3});
    }
    // One failure line per refused destination, nine in all.
    EXPECT_EQ(log.Count("Install CPackageExecutor::DeployFile()->Failed to DeployFile file: "), (int)std::size(refused));
    // The record names only the one file that was actually placed.
    EXPECT_EQ(ReadBytes(strDir + L"\\Uninstall.dat"), Utf16Record({strDir + L"\\placed.txt"}));

    // The removal deletes nothing by such a name, and goes on with the other entries.
    ASSERT_TRUE(WriteBytes(strCurrent + L"\\relative.txt", "not the product's"));
    CCurrentDirectory current(strCurrent);
    ASSERT_TRUE(current.Changed());
    for (const wchar_t* pszDest : {L"relative.txt", L"C:relative.txt"}) {
        SCOPED_TRACE(Narrow(pszDest));
        CPackageExecutor engine(nullptr);
        CInstallFileInfo info = Entry(L"\\PackageFiles\\a.txt", pszDest);
        // In the uninstall direction the refusal still returns 1, so the removal goes on with its
        // other entries.
        EXPECT_EQ(engine.DeployFile(info, 3), 1);
        EXPECT_EQ(ReadBytes(strCurrent + L"\\relative.txt"), "not the product's");
        EXPECT_EQ(CLogCapture::Levels("Uninstall CPackageExecutor::DeployFile()->" + Narrow(pszDest) +
                         " is no full path and is not deleted."),
                  std::vector<int>{3});
    }
}

// The uninstaller's destination folder does not exist. The copy fails with last error 3, and
// DeployFiles returns 0 even though the file entry was placed.
TEST_F(DeploymentTest, FailedUninstallerCopyFailsDeployFiles)
{
    CLogCapture log;
    std::wstring strUninstaller = _dir / L"no such folder\\Uninstall.exe";
    ASSERT_TRUE(LoadTestConfig(_dir, {{"\\PackageFiles\\a.txt", _dir / L"a.txt", ""}}, strUninstaller));
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.DeployFiles(), 0);
    EXPECT_EQ(ReadBytes(_dir / L"a.txt"), "new text");
    EXPECT_TRUE(log.Contains("CPackageExecutor::CopyFile()->Failed to copy file form "));
    EXPECT_TRUE(log.Contains("CPackageExecutor::DeployFiles()->Failed to copy file: " + Narrow(strUninstaller) +
                             ", last error: 3"));
}

// An installer run from the uninstaller's own place (its configured name lacks
// "uninstall.exe") used to terminate itself, or move itself aside and fail the copy.
TEST_F(DeploymentTest, InstallerRunFromTheUninstallerPlaceLeavesItselfAlone)
{
    // The configured uninstaller is the running test program itself.
    CLogCapture log;
    std::wstring strSelf = OwnExecutable();
    std::wstring strUpper = strSelf;
    // CharUpperW upper-cases the whole path in place. The engine must see it as the same file, so
    // its path comparison is case-insensitive.
    CharUpperW(&strUpper[0]);  // another spelling of the same file
    ASSERT_TRUE(LoadTestConfig(_dir, {}, strUpper));
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.DeployFiles(), 1);
    EXPECT_TRUE(FileExists(strSelf));
    EXPECT_EQ(engine.NeedReboot(), 0);
    EXPECT_TRUE(log.Contains("is the source itself, nothing to copy."));
    EXPECT_FALSE(log.Contains("KillProcess"));
    // The program is neither moved aside nor scheduled for deletion, and no restart is asked for.
    EXPECT_TRUE(NewDeletions().empty());
    // The record of placed files lies beside the uninstaller, here beside the test.
    const std::wstring strRecord = strSelf.substr(0, strSelf.rfind(L'\\') + 1) + L"Uninstall.dat";
    EXPECT_EQ(ReadBytes(strRecord), Utf16Record({}));
    // The record is written beside the test program, so the case removes it again.
    DeleteFileW(strRecord.c_str());
}

// ---- CopyFile ----

TEST_F(DeploymentTest, CopyFileVersionRule)
{
    // The fixture names mean v1 is older than v2, v2b has v2's version with other bytes, and none
    // has no version resource. bKept says the installed bytes must survive.
    struct Case {
        const char* what;
        const wchar_t* pszName;
        const wchar_t* pszInstalled;
        const wchar_t* pszSource;
        bool bKept;
        bool bVersionMessage;  // the "Failed to get version" line
    } cases[] = {
        {"an older DLL never replaces a newer one", L"x.dll", L"v2", L"v1", true, false},
        {"an older EXE never replaces a newer one", L"x.EXE", L"v2", L"v1", true, false},
        {"an older OCX never replaces a newer one", L"x.Ocx", L"v2", L"v1", true, false},
        {"the same version replaces", L"x.dll", L"v2b", L"v2", false, false},
        {"a newer version replaces", L"x.dll", L"v1", L"v2", false, false},
        {"an installed file without a version is replaced", L"x.dll", L"none", L"v1", false, true},
        {"a source without a version replaces", L"x.dll", L"v2", L"none", false, true},
        {"a text file is never compared", L"x.txt", L"v2", L"v1", false, false},
        {"the type is the name's last three characters", L"x.dll.bak", L"v2", L"v1", false, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        // A numbered folder per case, so each case starts with its own destination.
        std::wstring strDest = Folder(L"ver" + std::to_wstring(i++)) + L"\\" + c.pszName;
        ASSERT_TRUE(WriteBytes(strDest, Fixture(c.pszInstalled)));
        // The destination is read-only, yet every case expects a successful replacement.
        SetFileAttributesW(strDest.c_str(), FILE_ATTRIBUTE_READONLY);
        // The source is a file beside the test, for example "deploy_v1.dll" for the source v1.
        std::wstring strSource = BesideTest(std::wstring(L"deploy_") + c.pszSource + L".dll");
        CPackageExecutor engine(nullptr);
        EXPECT_NE(engine.CopyFile(strSource.c_str(), strDest.c_str()), 0);
        // Which fixture's bytes are found shows whether the copy happened.
        EXPECT_TRUE(ReadBytes(strDest) == Fixture(c.bKept ? c.pszInstalled : c.pszSource));
        EXPECT_EQ(log.Count("CPackageExecutor::CopyFile()->No need to copy file "), c.bKept ? 1 : 0);
        EXPECT_EQ(log.Contains("CPackageExecutor::CopyFile()->Failed to get version of file: "), c.bVersionMessage);
        EXPECT_EQ(engine.NeedReboot(), 0);
    }
}

TEST_F(DeploymentTest, CopyFileOfASourceThatIsMissingFails)
{
    CLogCapture log;
    std::wstring strDest = _dir / L"kept.txt";
    CPackageExecutor engine(nullptr);
    EXPECT_EQ(engine.CopyFile((_dir / L"missing.txt").c_str(), strDest.c_str()), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.Contains("CPackageExecutor::CopyFile()->Failed to copy file form "));
}

// A destination in use is moved aside and deleted at restart; that asks for a restart,
// except for the two names (compared with case) that are known to be held harmlessly.
TEST_F(DeploymentTest, DestinationInUseAndTheRestartFlag)
{
    // bNeedReboot is the expected NeedReboot(). Only "Uninstall.exe" and "msvcp60.dll", spelled
    // exactly so, leave it at 0.
    struct Case {
        const wchar_t* pszName;
        int32_t bNeedReboot;
    } cases[] = {
        {L"Tool.dll", 1},     {L"Uninstall.exe", 0}, {L"uninstall.exe", 1},
        {L"msvcp60.dll", 0}, {L"MSVCP60.DLL", 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.pszName));
        std::wstring strDest = Folder(L"inuse" + std::to_wstring(i++)) + L"\\" + c.pszName;
        ASSERT_TRUE(WriteBytes(strDest, Fixture(L"v1")));
        // The image lock makes deletion fail, which the next assertion checks, so CopyFile has to
        // move the old file aside.
        CImageLock lock(strDest);
        ASSERT_TRUE(lock.Held());
        ASSERT_FALSE(DeleteFileW(strDest.c_str()));
        CPackageExecutor engine(nullptr);
        EXPECT_NE(engine.CopyFile(BesideTest(L"deploy_v2.dll").c_str(), strDest.c_str()), 0);
        EXPECT_TRUE(ReadBytes(strDest) == Fixture(L"v2"));
        EXPECT_EQ(engine.NeedReboot(), c.bNeedReboot);
        // On the same volume the old file leaves the folder, so no "_Discard_" name is left beside
        // the new one.
        EXPECT_TRUE(Find(strDest.substr(0, strDest.rfind(L'\\')), L"*_Discard_*").empty());
        // i was already incremented for this case, so it equals the number of cases run. Each case
        // adds exactly one deletion at restart.
        EXPECT_EQ(NewDeletions().size(), (size_t)i) << "the old file was not scheduled for deletion at restart";
    }
}

// A folder on another file system: a file there can be renamed in place but not moved
// to the Windows TEMP folder. Made by the test's CTest fixture.
class CrossVolumeTest : public DeploymentTest {
protected:
    // Runs the base SetUp first, so its snapshots and overrides exist even when the case is
    // skipped.
    void SetUp() override
    {
        DeploymentTest::SetUp();
        std::wstring strBase = L"C:\\vantor-engine-xdev";
        if (!IsDirectory(strBase))
            GTEST_SKIP() << "C:\\vantor-engine-xdev is missing (made by test_engine_xdev_setup)";
        // The counter is static across all cases in the process. Together with the process id it
        // gives each case a fresh folder, for example "C:\vantor-engine-xdev\1234-1".
        static int s_nCase = 0;
        _strDir = strBase + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nCase);
        CreateDirectoryW(_strDir.c_str(), nullptr);
    }
    void TearDown() override
    {
        // After a skip _strDir is still empty, so nothing is removed.
        if (!_strDir.empty())
            CTempDir::RemoveTree(_strDir);
        DeploymentTest::TearDown();
    }
    static bool IsDirectory(const std::wstring& strPath)
    {
        DWORD dw = GetFileAttributesW(strPath.c_str());
        return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::wstring _strDir;
};

// "_Discard_1" already exists, so the locked old file must be renamed to the next free number,
// "_Discard_2". The earlier file stays untouched, and only the new name is scheduled for deletion
// at restart.
TEST_F(CrossVolumeTest, LockedUnmovableDestinationIsDiscarded)
{
    std::wstring strDest = _strDir + L"\\Tool.dll";
    ASSERT_TRUE(WriteBytes(strDest, Fixture(L"v1")));
    ASSERT_TRUE(WriteBytes(strDest + L"_Discard_1", "an earlier run's"));
    CImageLock lock(strDest);
    ASSERT_TRUE(lock.Held());

    CPackageExecutor engine(nullptr);
    EXPECT_NE(engine.CopyFile(BesideTest(L"deploy_v2.dll").c_str(), strDest.c_str()), 0);
    EXPECT_TRUE(ReadBytes(strDest) == Fixture(L"v2"));
    EXPECT_TRUE(ReadBytes(strDest + L"_Discard_2") == Fixture(L"v1"));
    EXPECT_EQ(ReadBytes(strDest + L"_Discard_1"), "an earlier run's");
    EXPECT_TRUE(Contains(NewDeletions(), strDest + L"_Discard_2"));
    EXPECT_EQ(engine.NeedReboot(), 1);
}

// With a discard name that no longer fits a path the search never ended: the cut name
// is the same for every number.
TEST_F(CrossVolumeTest, DiscardNameThatWouldBeCutFailsTheCopy)
{
    // Pads the name so the whole path is 255 characters. With a 29-character folder prefix, that
    // is 222 "d"s plus ".dll". Any "_Discard_N" suffix then no longer fits.
    CLogCapture log;
    std::wstring strDest = _strDir + L"\\";
    strDest += std::wstring(255 - strDest.size() - 4, L'd') + L".dll";
    ASSERT_TRUE(WriteBytes(strDest, Fixture(L"v1")));
    CImageLock lock(strDest);
    ASSERT_TRUE(lock.Held());

    CPackageExecutor engine(nullptr);
    // The copy fails, and the locked file keeps its v1 bytes.
    EXPECT_EQ(engine.CopyFile(BesideTest(L"deploy_v2.dll").c_str(), strDest.c_str()), 0);
    EXPECT_TRUE(ReadBytes(strDest) == Fixture(L"v1"));
    EXPECT_TRUE(log.Contains("CPackageExecutor::CopyFile()->No free name to discard "));
}

// The searches for a free "_Discard_N" and "ToDelete_N.ovf" had no end; they give up
// after 9999 names. The fixture took those names in C:\vantor-engine-xdev\full.
TEST_F(CrossVolumeTest, NoFreeNameAmongTheFirst9999FailsTheFile)
{
    // The prepared folder already holds every "_Discard_N" and "ToDelete_N.ovf" name up to 9999.
    std::wstring strFull = L"C:\\vantor-engine-xdev\\full";
    if (!FileExists(strFull + L"\\ToDelete_9999.ovf") || !FileExists(strFull + L"\\Tool.dll_Discard_9999"))
        GTEST_SKIP() << "the taken names are missing (made by test_engine_xdev_setup)";
    CLogCapture log;

    std::wstring strTool = strFull + L"\\Tool.dll";
    ASSERT_TRUE(WriteBytes(strTool, Fixture(L"v1")));
    {
        // The lock is scoped, so it is released before the DeleteFileW below.
        CImageLock lock(strTool);
        ASSERT_TRUE(lock.Held());
        CPackageExecutor engine(nullptr);
        EXPECT_EQ(engine.CopyFile(BesideTest(L"deploy_v2.dll").c_str(), strTool.c_str()), 0);
        EXPECT_TRUE(ReadBytes(strTool) == Fixture(L"v1"));
        EXPECT_TRUE(log.Contains("CPackageExecutor::CopyFile()->No free name to discard "));
    }
    DeleteFileW(strTool.c_str());

    std::wstring strText = strFull + L"\\a.txt";
    ASSERT_TRUE(WriteBytes(strText, "old text"));
    CPackageExecutor engine(nullptr);
    CInstallFileInfo info = Entry(L"\\PackageFiles\\a.txt", strText);
    // Installing over a.txt needs a free "ToDelete_N.ovf" name to park the file, so DeployFile
    // returns 0 and the old text stays.
    EXPECT_EQ(engine.DeployFile(info, 1), 0);
    EXPECT_EQ(ReadBytes(strText), "old text");
    EXPECT_TRUE(log.Contains("CPackageParser::ExtractFile()->No free name to park "));
    // Still exactly 9999 ".ovf" files, so the failed attempt left no extra one.
    EXPECT_EQ(Find(strFull, L"*.ovf").size(), 9999u) << "the temporary file was left behind";
    DeleteFileW(strText.c_str());
}

// ---- DeployFile, install direction ----

TEST_F(DeploymentTest, DeployFileVersionRuleAndTheEqualVersionSwitch)
{
    // bEqualVersionNoCopy sets the entry's equalVersionNoCopy. It keeps an equal version only; an
    // older library is never installed and a newer one always is.
    struct Case {
        const char* what;
        const wchar_t* pszEntry;
        const wchar_t* pszInstalled;
        bool bEqualVersionNoCopy;
        bool bKept;
    } cases[] = {
        {"an older library never replaces a newer one", L"v1", L"v2", false, true},
        {"the same version with the switch stays", L"v2", L"v2b", true, true},
        {"the same version without the switch is replaced", L"v2", L"v2b", false, false},
        {"a newer library replaces", L"v2", L"v1", true, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring strDest = Folder(L"dv" + std::to_wstring(i++)) + L"\\Lib.dll";
        ASSERT_TRUE(WriteBytes(strDest, Fixture(c.pszInstalled)));
        CInstallFileInfo info = Entry((std::wstring(L"\\PackageFiles\\") + c.pszEntry + L".dll").c_str(), strDest);
        info.equalVersionNoCopy = c.bEqualVersionNoCopy;
        CPackageExecutor engine(nullptr);
        EXPECT_EQ(engine.DeployFile(info, 1), 1);
        EXPECT_TRUE(ReadBytes(strDest) == Fixture(c.bKept ? c.pszInstalled : c.pszEntry));
    }
}

// nAnswer is what the recording override returns. nResult follows it, while the file stays
// deployed either way.
TEST_F(DeploymentTest, DeployFileRegistersComponents)
{
    struct Case {
        const char* what;
        int32_t nAnswer;
        int32_t nResult;
    } cases[] = {
        {"registration started", 1, 1},
        {"registration could not start", 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        RegisterCalls().clear();
        RegisterAnswer() = c.nAnswer;
        std::wstring strDest = Folder(L"reg" + std::to_wstring(i++)) + L"\\Component.dll";
        CInstallFileInfo info = Entry(L"\\PackageFiles\\v1.dll", strDest);
        info.needRegister = true;
        CPackageExecutor engine(nullptr);
        EXPECT_EQ(engine.DeployFile(info, 1), c.nResult);
        EXPECT_TRUE(ReadBytes(strDest) == Fixture(L"v1")) << "the file stays deployed";
        ASSERT_EQ(RegisterCalls().size(), 1u);
        EXPECT_EQ(RegisterCalls()[0].strPath, strDest);
        // The override records the arguments, so each one can be checked. 1 for nRegister means
        // registering, and uninstall cases expect 0.
        EXPECT_FALSE(RegisterCalls()[0].is64Bit);
        EXPECT_EQ(RegisterCalls()[0].nRegister, 1);
        EXPECT_EQ(log.Contains("Install CPackageExecutor::DeployFile()->Failed to Register file: " + Narrow(strDest)),
                  c.nResult == 0);
    }
}

TEST_F(DeploymentTest, SixtyFourBitEntryIsSkippedOnThirtyTwoBitWindows)
{
    CLogCapture log;
    std::wstring strDest = _dir / L"x64.dll";
    ASSERT_TRUE(WriteBytes(strDest, "installed"));
    // An entry missing from the package: processing it at all would fail.
    CInstallFileInfo info = Entry(L"\\PackageFiles\\nothing.dll", strDest);
    info.is64Bit = true;
    info.needRegister = true;

    CPackageExecutor engine(nullptr);
    // Without the override, the host system processes the entry and fails on the missing file.
    EXPECT_EQ(engine.DeployFile(info, 1), 0) << "64-bit Windows processes it";

    // After this override both directions skip the entry. Each skip logs its line once, two in
    // all, leaves the file alone and registers nothing. TearDown resets the override.
    SetSystemInfoOverride(true, 0);
    EXPECT_EQ(engine.DeployFile(info, 1), 1);
    EXPECT_EQ(engine.DeployFile(info, 3), 1);
    EXPECT_EQ(ReadBytes(strDest), "installed");
    EXPECT_TRUE(RegisterCalls().empty());
    EXPECT_EQ(log.Count("DeployFile 32-bit systems do not need to process 64-bit files"), 2);
}

// ---- DeployFile, uninstall direction ----

TEST_F(DeploymentTest, UninstallDirection)
{
    // bShare marks a shared component, bNeedRegister asks for unregistration, and nAnswer is the
    // override's answer. bGone and bUnregistered are the expected outcomes.
    struct Case {
        const char* what;
        bool bExists;
        bool bReadOnly;
        bool bShare;
        bool bNeedRegister;
        int32_t nAnswer;
        int32_t nResult;
        bool bGone;
        bool bUnregistered;
    } cases[] = {
        {"a file is deleted", true, false, false, false, 1, 1, true, false},
        // A read-only file used to refuse the deletion and stay until a restart.
        {"a read-only file is deleted", true, true, false, false, 1, 1, true, false},
        {"a shared component stays registered and in place", true, false, true, true, 1, 1, false, false},
        {"a missing file succeeds without unregistration", false, false, false, true, 1, 1, true, false},
        {"a component is unregistered, then deleted", true, false, false, true, 1, 1, true, true},
        {"a component whose unregistration cannot start stays", true, false, false, true, 0, 0, false, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        RegisterCalls().clear();
        RegisterAnswer() = c.nAnswer;
        std::wstring strDest = Folder(L"un" + std::to_wstring(i++)) + L"\\Component.dll";
        if (c.bExists) {
            ASSERT_TRUE(WriteBytes(strDest, "installed"));
        }
        // Only used together with bExists, so the attribute is set on a file that exists.
        if (c.bReadOnly)
            SetFileAttributesW(strDest.c_str(), FILE_ATTRIBUTE_READONLY);
        CInstallFileInfo info = Entry(L"\\PackageFiles\\v1.dll", strDest);
        info.share = c.bShare;
        info.needRegister = c.bNeedRegister;

        CPackageExecutor engine(nullptr);
        EXPECT_EQ(engine.DeployFile(info, 3), c.nResult);
        EXPECT_EQ(!FileExists(strDest), c.bGone);
        // A shared component and a missing file both lead to no unregistration call.
        ASSERT_EQ(RegisterCalls().size(), c.bUnregistered ? 1u : 0u);
        if (c.bUnregistered) {
            EXPECT_EQ(RegisterCalls()[0].strPath, strDest);
            EXPECT_EQ(RegisterCalls()[0].nRegister, 0);
        }
        EXPECT_EQ(log.Contains("Uninstall CPackageExecutor::DeployFile()->Failed to Register file: " + Narrow(strDest)),
                  c.nResult == 0);
        // None of these deletions asks for a restart or schedules anything.
        EXPECT_EQ(engine.NeedReboot(), 0);
        EXPECT_TRUE(NewDeletions().empty());
    }
}

// A file held open without delete sharing (a virus scanner, say) refuses its deletion
// with a sharing violation; it was reported as removed while it stayed.
TEST_F(DeploymentTest, UninstallOfAFileInUseDeletesItAtRestart)
{
    std::wstring strHeld = _dir / L"held.dll";
    ASSERT_TRUE(WriteBytes(strHeld, Fixture(L"v1")));
    // Opened without FILE_SHARE_DELETE, so deleting the file fails with a sharing violation until
    // the handle closes.
    HANDLE hFile = CreateFileW(strHeld.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    CPackageExecutor engine(nullptr);
    CInstallFileInfo held = Entry(L"\\PackageFiles\\v1.dll", strHeld);
    // Still returns 1: the file is scheduled for deletion at restart, and a restart is asked for.
    EXPECT_EQ(engine.DeployFile(held, 3), 1);
    CloseHandle(hFile);
    EXPECT_EQ(engine.NeedReboot(), 1);
    EXPECT_TRUE(Contains(NewDeletions(), strHeld)) << "no deletion at restart for the held file";
    // The TEMP listing must equal the snapshot, so no "_@*.tmp" file was created for a file that
    // could not be moved.
    EXPECT_EQ(Find(WindowsTemp(), L"_@*.tmp"), _movedBefore) << "a file that cannot move left an empty one behind";

    // A loaded image refuses with access denied: it is moved aside, its name free at once.
    std::wstring strLoaded = _dir / L"loaded.dll";
    ASSERT_TRUE(WriteBytes(strLoaded, Fixture(L"v1")));
    CImageLock lock(strLoaded);
    ASSERT_TRUE(lock.Held());
    CPackageExecutor second(nullptr);
    CInstallFileInfo loaded = Entry(L"\\PackageFiles\\v1.dll", strLoaded);
    EXPECT_EQ(second.DeployFile(loaded, 3), 1);
    // The loaded image is moved aside, so its name is free at once while the moved file still
    // waits for a restart.
    EXPECT_FALSE(FileExists(strLoaded));
    EXPECT_EQ(second.NeedReboot(), 1);
    // Two deletions in all: the held file and the moved image.
    EXPECT_EQ(NewDeletions().size(), 2u);
}

}  // namespace
