// File and folder utilities on real files under Wine: moving files in use aside,
// emptying and removing folders, testing trees for files, creating folder paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/util/UtilTestFiles.h"
#include "util/Utils.h"

namespace {

// The TEMP folder under the Windows directory, with a trailing backslash, so it compares equal to
// FolderOf of a file moved there.
std::wstring WindowsTempFolder()
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    return std::wstring(szWindows) + L"\\TEMP\\";
}

// True when Q: has a root; the tests that need a second drive check this first.
bool HasDriveQ()
{
    return GetDriveTypeW(L"Q:\\") != DRIVE_NO_ROOT_DIR;
}

// The "_@*.tmp" names in a folder.
std::vector<std::wstring> Placeholders(const std::wstring& strFolder)
{
    // Sorted so that listings taken before and after a call compare equal whatever order the file
    // system returns them in; no match gives an empty vector.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"_@*.tmp").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do
            names.push_back(fd.cFileName);
        while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps everything up to and including the last backslash, e.g. C:\a\b.txt gives C:\a\.
std::wstring FolderOf(const std::wstring& strPath)
{
    return strPath.substr(0, strPath.rfind(L'\\') + 1);
}

// Runs DelayDeleteFile on a file that must be moved aside and returns where it went:
// the one deletion it registered. The path must be free at once.
std::wstring MoveAside(const std::wstring& strFile)
{
    // The pending list is read before the call so NewDeletions can tell the one deletion
    // DelayDeleteFile adds from entries that were already there.
    std::vector<CPendingRenames::Op> before = CPendingRenames::Read();
    EXPECT_NE(0, DelayDeleteFile(strFile.c_str())) << "file: " << testing::PrintToString(strFile);
    EXPECT_FALSE(Exists(strFile));
    std::vector<std::wstring> added = CPendingRenames::NewDeletions(before);
    EXPECT_EQ(1u, added.size());
    // Returning early avoids indexing an empty vector; the failed EXPECT above has already
    // recorded the wrong count.
    if (added.empty())
        return L"";
    std::wstring strMoved = added[0];
    // The moved file must carry an "_@" name and still exist, since it waits for the restart under
    // that new name.
    std::wstring strName = strMoved.substr(strMoved.rfind(L'\\') + 1);
    EXPECT_EQ(0u, strName.find(L"_@")) << testing::PrintToString(strMoved);
    EXPECT_TRUE(Exists(strMoved)) << testing::PrintToString(strMoved);
    return strMoved;
}

// Deletes a moved-aside file and its registration.
void Discard(const std::wstring& strMoved)
{
    if (strMoved.empty())
        return;
    // Attributes are cleared before DeleteFileW so the moved copy can be removed whatever
    // attributes it carried; Forget then drops its entry so the pending list is as it was.
    SetFileAttributesW(strMoved.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(strMoved.c_str());
    CPendingRenames::Forget(strMoved);
}

// A copy of a version library, loaded: Windows refuses to delete it.
struct CLoadedLibrary {
    // Copies ver_comma.dll to strPath and loads it; if the copy or the load fails, _hModule stays
    // null, which each test checks before going on.
    explicit CLoadedLibrary(const std::wstring& strPath)
    {
        if (CopyFileW(BesideTest(L"ver_comma.dll").c_str(), strPath.c_str(), FALSE))
            _hModule = LoadLibraryW(strPath.c_str());
    }
    ~CLoadedLibrary() { Unload(); }
    // Frees the module at most once: _hModule is cleared, so the destructor after an explicit
    // Unload does nothing.
    void Unload()
    {
        if (_hModule)
            FreeLibrary(_hModule);
        _hModule = nullptr;
    }
    HMODULE _hModule = nullptr;
};

// ---- DelayDeleteFile ----

TEST(DelayDeleteFile, MovesALoadedLibraryAsideAndFreesItsPathAtOnce)
{
    CTempDir dir;
    std::wstring strDll = dir / L"loaded.dll";
    // While the library is loaded DeleteFileW must fail, which shows the file handed to
    // DelayDeleteFile is really in use.
    CLoadedLibrary library(strDll);
    ASSERT_NE(nullptr, library._hModule);
    ASSERT_FALSE(DeleteFileW(strDll.c_str())) << "a loaded library should be in use";

    std::wstring strMoved = MoveAside(strDll);
    // Writing a new file at the old path straight away shows the name was freed by the move, not
    // left for the restart.
    EXPECT_TRUE(WriteTextFile(strDll, "new")) << "the path should take a new file at once";

    // The library is unloaded before Discard, since a loaded copy could not be deleted.
    library.Unload();
    Discard(strMoved);
}

// The Windows TEMP folder only for the same drive letter as written (case matters),
// otherwise the root of the path's own drive.
TEST(DelayDeleteFile, ChoosesTheFolderByTheDriveLetter)
{
    const std::wstring strWinTemp = WindowsTempFolder();
    CTempDir dir;
    ASSERT_EQ(strWinTemp[0], dir.Path()[0]) << "the temporary folder should be on the Windows drive";
    std::wstring strLower = dir.Path();
    strLower[0] = (wchar_t)towlower(strLower[0]);

    struct Case {
        std::wstring strFile;
        std::wstring strFolder;
    };
    std::vector<Case> cases = {
        {dir / L"same-letter.txt", strWinTemp},
        {strLower + L"\\lower-case-letter.txt", strLower.substr(0, 3)},
    };
    if (HasDriveQ()) {
        // The folder is created without a check; if that fails, WriteTextFile in the loop reports
        // it.
        CreateDirectoryW(L"Q:\\delay", nullptr);
        cases.push_back({L"Q:\\delay\\other-drive.txt", L"Q:\\"});
    } else {
        ADD_FAILURE() << "drive Q: is not mapped (test_util_map_drive): the other-drive case did not run";
    }

    // Each case writes a fresh file, moves it aside, checks the folder it landed in, then removes
    // it and its registration so the next case starts clean.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.strFile));
        ASSERT_TRUE(WriteTextFile(c.strFile));
        std::wstring strMoved = MoveAside(c.strFile);
        EXPECT_EQ(c.strFolder, FolderOf(strMoved));
        Discard(strMoved);
    }
    RemoveDirectoryW(L"Q:\\delay");
}

TEST(DelayDeleteFile, FailsWithoutLitterForWhatCannotBeMoved)
{
    CTempDir dir;
    std::wstring strLocked = dir / L"locked.txt";
    ASSERT_TRUE(WriteTextFile(strLocked));
    // Open without delete sharing: not even a rename is allowed.
    HANDLE h = CreateFileW(strLocked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);

    const std::wstring strWinTemp = WindowsTempFolder();
    // Placeholders and pending entries are recorded before any call, so the checks below can show
    // the failing calls leave neither behind.
    std::vector<std::wstring> placeholdersBefore = Placeholders(strWinTemp);
    std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    // Three inputs that cannot be moved each return 0: the file locked above, a file that does not
    // exist, and a folder that still holds a file.
    EXPECT_EQ(0, DelayDeleteFile(strLocked.c_str()));
    EXPECT_EQ(0, DelayDeleteFile((dir / L"missing.txt").c_str()));
    ASSERT_TRUE(CreateDirectoryW((dir / L"folder").c_str(), nullptr));
    ASSERT_TRUE(WriteTextFile(dir / L"folder\\inside.txt"));
    EXPECT_EQ(0, DelayDeleteFile((dir / L"folder").c_str()));
    CloseHandle(h);

    // A failed move leaves its source in place, so both the locked file and the folder's file are
    // still there.
    EXPECT_TRUE(Exists(strLocked));
    EXPECT_TRUE(Exists(dir / L"folder\\inside.txt"));
    EXPECT_TRUE(CPendingRenames::NewDeletions(before).empty());
    // The empty "_@" file made for the move is removed again.
    EXPECT_EQ(placeholdersBefore, Placeholders(strWinTemp));
}

TEST(DelayDeleteFile, RejectsNoPath)
{
    // A null or empty path is refused with 0.
    EXPECT_EQ(0, DelayDeleteFile(nullptr));
    EXPECT_EQ(0, DelayDeleteFile(L""));
}

// ---- DeleteFolderFiles ----

TEST(DeleteFolderFiles, RemovesAFolderOfFilesWithOrWithoutTrailingBackslash)
{
    // The same folder is removed whether its path ends in a backslash or not; each pass gets a
    // fresh CTempDir.
    for (const wchar_t* pszEnd : {L"", L"\\"}) {
        CTempDir parent;
        std::wstring strFolder = parent / L"app";
        ASSERT_TRUE(CreateDirectoryW(strFolder.c_str(), nullptr));
        ASSERT_TRUE(WriteTextFile(strFolder + L"\\a.txt"));
        ASSERT_TRUE(WriteTextFile(strFolder + L"\\readonly.dat"));
        // A read-only, hidden file checks that these attributes do not stop the removal.
        SetFileAttributesW((strFolder + L"\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

        DeleteFolderFiles((strFolder + pszEnd).c_str());

        EXPECT_FALSE(Exists(strFolder)) << "end: '" << testing::PrintToString(std::wstring(pszEnd)) << "'";
        // Nothing is in use, so nothing is left for the restart: no new pending deletion.
        EXPECT_TRUE(CPendingRenames::NewDeletions(before).empty());
    }
}

TEST(DeleteFolderFiles, MovesALoadedLibraryAsideAndRemovesTheFolder)
{
    CTempDir parent;
    std::wstring strFolder = parent / L"app";
    ASSERT_TRUE(CreateDirectoryW(strFolder.c_str(), nullptr));
    CLoadedLibrary library(strFolder + L"\\in-use.dll");
    ASSERT_NE(nullptr, library._hModule);
    std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    // The loaded library cannot be deleted, so it is moved aside to the Windows TEMP folder, which
    // lets the folder go; exactly one deletion is registered, for the moved copy.
    DeleteFolderFiles(strFolder.c_str());

    EXPECT_FALSE(Exists(strFolder));
    std::vector<std::wstring> added = CPendingRenames::NewDeletions(before);
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(WindowsTempFolder(), FolderOf(added[0]));
    // Unloaded before Discard so the moved copy can be deleted.
    library.Unload();
    Discard(added[0]);
}

// Sub-folders are not entered: they stay, the folder is left for the restart, and
// no empty "_@" placeholder is left behind by the failed move of the sub-folder.
TEST(DeleteFolderFiles, LeavesASubFolderAndSchedulesTheFolder)
{
    CTempDir parent;
    std::wstring strFolder = parent / L"app";
    ASSERT_TRUE(CreateDirectoryW(strFolder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((strFolder + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(WriteTextFile(strFolder + L"\\sub\\kept.txt"));
    ASSERT_TRUE(WriteTextFile(strFolder + L"\\a.txt"));
    const std::wstring strWinTemp = WindowsTempFolder();
    std::vector<std::wstring> placeholdersBefore = Placeholders(strWinTemp);
    std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    // a.txt is deleted, but the sub-folder and its file stay, so the folder cannot be removed and
    // is itself registered as the only new pending deletion.
    DeleteFolderFiles(strFolder.c_str());

    EXPECT_FALSE(Exists(strFolder + L"\\a.txt"));
    EXPECT_TRUE(Exists(strFolder + L"\\sub\\kept.txt"));
    EXPECT_TRUE(IsDirectory(strFolder.c_str()));
    EXPECT_EQ(std::vector<std::wstring>{strFolder}, CPendingRenames::NewDeletions(before));
    EXPECT_EQ(placeholdersBefore, Placeholders(strWinTemp));
    // Forget drops that registration so nothing from this test is deleted at the next restart.
    CPendingRenames::Forget(strFolder);
}

TEST(DeleteFolderFiles, OnlySchedulesAPathThatIsNotAFolder)
{
    CTempDir dir;
    std::wstring strFile = dir / L"file.txt";
    ASSERT_TRUE(WriteTextFile(strFile));
    std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    // A file path is not removed but registered for deletion at the restart; null and empty
    // register nothing, so exactly one new entry appears.
    DeleteFolderFiles(strFile.c_str());
    DeleteFolderFiles(nullptr);
    DeleteFolderFiles(L"");

    EXPECT_TRUE(Exists(strFile));
    EXPECT_EQ(std::vector<std::wstring>{strFile}, CPendingRenames::NewDeletions(before));
    CPendingRenames::Forget(strFile);
}

// ---- DeleteShellCacheFiles ----

TEST(DeleteShellCacheFiles, DeletesOnlyTheShellCacheFiles)
{
    CTempDir dir;
    // All three files get hidden, system and read-only, so only the names decide: Thumbs.db and
    // desktop.ini go, keep.txt stays.
    for (const wchar_t* pszName : {L"Thumbs.db", L"desktop.ini", L"keep.txt"}) {
        ASSERT_TRUE(WriteTextFile(dir / pszName));
        SetFileAttributesW((dir / pszName).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                        FILE_ATTRIBUTE_READONLY);
    }
    DeleteShellCacheFiles(dir.Path().c_str());
    EXPECT_FALSE(Exists(dir / L"Thumbs.db"));
    EXPECT_FALSE(Exists(dir / L"desktop.ini"));
    EXPECT_TRUE(Exists(dir / L"keep.txt"));

    // A file path (as the engine passes) and nothing at all touch no file.
    DeleteShellCacheFiles((dir / L"keep.txt").c_str());
    DeleteShellCacheFiles(nullptr);
    EXPECT_TRUE(Exists(dir / L"keep.txt"));
}

// ---- WaitUntilGone ----

// A deleted file that another handle still holds is there until that handle closes.
TEST(WaitUntilGone, WaitsForAHeldDeletionAndNoLonger)
{
    CTempDir dir;
    const std::wstring strFile = dir / L"held.txt";
    ASSERT_TRUE(WriteTextFile(strFile));
    // Opened with delete sharing, so DeleteFileW below succeeds, yet the name stays visible while
    // this handle is open.
    HANDLE hHeld = CreateFileW(strFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileW(strFile.c_str()));
    // With the handle still open, the short wait ends false.
    EXPECT_FALSE(WaitUntilGone(strFile.c_str(), 30)) << "gone while a handle still holds it";

    // The thread closes the handle after 50 ms, well inside the long wait, so WaitUntilGone must
    // see the name vanish and return true; join waits for the thread to finish before the test
    // goes on.
    std::thread closer([hHeld] {
        Sleep(50);
        CloseHandle(hHeld);
    });
    EXPECT_TRUE(WaitUntilGone(strFile.c_str(), 10000));
    closer.join();

    // A zero wait answers at once: true for a path that is gone, including one under a missing
    // folder, and false for a folder that exists.
    EXPECT_TRUE(WaitUntilGone(strFile.c_str(), 0));
    EXPECT_TRUE(WaitUntilGone((dir / L"no folder\\file.txt").c_str(), 0)) << "a file below a missing folder";
    EXPECT_FALSE(WaitUntilGone(dir.Path().c_str(), 0)) << "a folder that is there";
}

// ---- IsDirectory, IsEmptyDirectory, FindFiles ----

TEST(IsEmptyDirectory, IsOneOnlyForATreeWithoutFiles)
{
    struct Case {
        const char* pszName;
        std::vector<std::wstring> folders;
        std::vector<std::wstring> files;
        int nExpected;
    };
    // An expected 1 means no file anywhere in the tree, a missing folder included; any file,
    // hidden or three levels down, gives 0.
    const std::vector<Case> cases = {
        {"missing folder", {}, {}, 1},
        {"empty folder", {L"t"}, {}, 1},
        {"tree of empty folders", {L"t", L"t\\a", L"t\\b", L"t\\b\\c"}, {}, 1},
        {"file at the top", {L"t", L"t\\a"}, {L"t\\f.txt"}, 0},
        {"file three levels down", {L"t", L"t\\a", L"t\\b", L"t\\b\\c"}, {L"t\\b\\c\\deep.txt"}, 0},
        {"hidden file", {L"t"}, {L"t\\.hidden"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        for (const std::wstring& strFolder : c.folders)
            ASSERT_TRUE(CreateDirectoryW((dir / strFolder).c_str(), nullptr));
        for (const std::wstring& strFile : c.files)
            ASSERT_TRUE(WriteTextFile(dir / strFile));
        // The tree is always dir\t\, even in the missing-folder case where no t was created.
        std::wstring strTree = dir / L"t\\";
        EXPECT_EQ(c.nExpected, IsEmptyDirectory(strTree.c_str()));
        // The listing walks the same tree and changes nothing.
        FindFiles(strTree.c_str());
        EXPECT_EQ(c.nExpected, IsEmptyDirectory(strTree.c_str()));
        // IsDirectory is 1 exactly when the case created t, that is when its folder list is not
        // empty.
        EXPECT_EQ(c.folders.empty() ? 0 : 1, IsDirectory(strTree.c_str()));
    }
}

// A drive root has no "." entry, so its first entry is a real file and must be seen.
TEST(IsEmptyDirectory, SeesTheFirstFileOfADriveRoot)
{
    if (!HasDriveQ())
        GTEST_SKIP() << "drive Q: is not mapped (test_util_map_drive)";
    // Q: must start without files, or the first answer could not be 1; the file is deleted at the
    // end so the next run starts empty again.
    ASSERT_EQ(1, IsEmptyDirectory(L"Q:\\")) << "drive Q: should start empty";
    ASSERT_TRUE(WriteTextFile(L"Q:\\only.txt"));
    EXPECT_EQ(0, IsEmptyDirectory(L"Q:\\"));
    DeleteFileW(L"Q:\\only.txt");
}

TEST(IsEmptyDirectory, BadInputGivesAnAnswerNotACrash)
{
    CTempDir dir;
    ASSERT_TRUE(WriteTextFile(dir / L"file.txt"));
    // Null answers 0, while paths that cannot be listed, a file followed by a backslash or a name
    // with < > |, answer 1, as a missing folder does.
    EXPECT_EQ(0, IsEmptyDirectory(nullptr));
    EXPECT_EQ(1, IsEmptyDirectory((dir / L"file.txt\\").c_str()));
    EXPECT_EQ(1, IsEmptyDirectory(L"Z:\\no\\such\\<folder>|\\"));
    // FindFiles returns nothing, so for null and missing input the test only requires that it
    // returns.
    FindFiles(nullptr);
    FindFiles(L"Z:\\no\\such\\folder\\");
    // IsDirectory is 0 for null, for a file and for a missing path.
    EXPECT_EQ(0, IsDirectory(nullptr));
    EXPECT_EQ(0, IsDirectory((dir / L"file.txt").c_str()));
    EXPECT_EQ(0, IsDirectory((dir / L"missing").c_str()));
}

// A directory junction (mount point) at strLink that leads to strTarget.
bool MakeJunction(const std::wstring& strLink, const std::wstring& strTarget)
{
    // The link starts as an empty folder; the reparse data is set through a handle on the reparse
    // point itself, and backup semantics are needed to open a folder.
    if (!CreateDirectoryW(strLink.c_str(), nullptr))
        return false;
    HANDLE hLink = CreateFileW(strLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hLink == INVALID_HANDLE_VALUE)
        return false;
    std::wstring strSubstitute = L"\\??\\" + strTarget;
    const USHORT cbSubstitute = (USHORT)(strSubstitute.size() * sizeof(wchar_t));
    const USHORT cbPrint = (USHORT)(strTarget.size() * sizeof(wchar_t));
    // Mount-point reparse data: tag, lengths, then both names, each terminated.
    std::vector<BYTE> data(8 + 8 + cbSubstitute + 2 + cbPrint + 2, 0);
    auto put16 = [&](size_t at, USHORT v) { memcpy(&data[at], &v, 2); };
    DWORD dwTag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&data[0], &dwTag, 4);
    put16(4, (USHORT)(data.size() - 8));
    // Name offsets are relative to the path buffer at byte 16: the substitute starts at 0, the
    // print name after the substitute and its 2-byte terminator.
    put16(8, 0);
    put16(10, cbSubstitute);
    put16(12, (USHORT)(cbSubstitute + 2));
    put16(14, cbPrint);
    memcpy(&data[16], strSubstitute.data(), cbSubstitute);
    memcpy(&data[16 + cbSubstitute + 2], strTarget.data(), cbPrint);
    DWORD dwReturned = 0;
    BOOL bSet = DeviceIoControl(hLink, FSCTL_SET_REPARSE_POINT, data.data(), (DWORD)data.size(), nullptr, 0,
                                &dwReturned, nullptr);
    CloseHandle(hLink);
    // Success needs both the ioctl and the attribute, so a call that reports success but leaves no
    // reparse point counts as a failure.
    return bSet && (GetFileAttributesW(strLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeDirectoryLink(const std::wstring& strLink, const std::wstring& strTarget)
{
    // As with the junction, the call's success alone is not enough: the attribute must show a
    // reparse point.
    DWORD dwAttributes = CreateSymbolicLinkW(strLink.c_str(), strTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)
                             ? GetFileAttributesW(strLink.c_str())
                             : INVALID_FILE_ATTRIBUTES;
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Walks once followed junctions: out of the tree (a file elsewhere made the folder
// "not empty" and was listed as its own), and round a loop until the path ran out,
// after which the folder counted as empty and callers deleted it.
TEST(IsEmptyDirectory, JunctionsAreContentButAreNotEntered)
{
    CTempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"outside").c_str(), nullptr));
    ASSERT_TRUE(WriteTextFile(dir / L"outside\\elsewhere.txt"));
    ASSERT_TRUE(CreateDirectoryW((dir / L"t").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dir / L"t\\empty").c_str(), nullptr));
    // A junction, else a directory symbolic link (Wine 8 makes neither: the ioctl
    // answers "not supported" and the symbolic link call claims success but leaves no
    // reparse point behind).
    bool (*pfnLink)(const std::wstring&, const std::wstring&) = &MakeJunction;
    if (!pfnLink(dir / L"t\\out", dir / L"outside")) {
        // A failed junction can leave behind the empty folder made for it; removing it frees the
        // path for the symbolic link.
        RemoveDirectoryW((dir / L"t\\out").c_str());
        pfnLink = &MakeDirectoryLink;
        if (!pfnLink(dir / L"t\\out", dir / L"outside"))
            GTEST_SKIP() << "this system makes neither junctions nor directory symbolic links";
    }
    // The loop link inside t\empty leads back to t, so a walk that entered links would go round
    // and round.
    ASSERT_TRUE(pfnLink(dir / L"t\\empty\\loop", dir / L"t"));
    // The links really lead somewhere: a plain open goes through them.
    ASSERT_NE(GetFileAttributesW((dir / L"t\\out\\elsewhere.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    CLogCapture log;
    std::wstring strTree = dir / L"t\\";
    // Both answers are 0: a folder holding a link has content, though the link's target is not
    // looked into.
    EXPECT_EQ(0, IsEmptyDirectory(strTree.c_str()));
    EXPECT_EQ(0, IsEmptyDirectory((dir / L"t\\empty\\").c_str())) << "a folder holding only a link is not empty";
    FindFiles(strTree.c_str());
    EXPECT_FALSE(log.Contains("elsewhere.txt"));
    // Exactly two entries are logged as files, out and loop, each once; no file behind out and no
    // path through loop appears.
    EXPECT_EQ(log.Count("FindFiles()->Find file: "), 2) << "each link listed once, as an entry";
    EXPECT_FALSE(log.Contains("\\loop\\"));

    // RemoveDirectoryW on a link removes only the link, and elsewhere.txt still existing shows its
    // target was untouched.
    RemoveDirectoryW((dir / L"t\\empty\\loop").c_str());
    RemoveDirectoryW((dir / L"t\\out").c_str());
    EXPECT_NE(GetFileAttributesW((dir / L"outside\\elsewhere.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- CreateDirectoryPath, CreateParentDirectories ----

TEST(CreateDirectoryPath, CreatesEveryLevelOfTheFolderPart)
{
    struct Case {
        const char* pszName;
        bool bParents;  // CreateParentDirectories, else CreateDirectoryPath
        std::wstring strPath;
        std::vector<std::wstring> made;
        std::vector<std::wstring> notMade;
    };
    // CreateDirectoryPath makes every level; CreateParentDirectories drops the last part when the
    // path holds a dot, so A\B makes both levels but A.1\B makes only A.1 and treats B as a file
    // name.
    const std::vector<Case> cases = {
        {"folder path with backslash", false, L"A\\B\\", {L"A", L"A\\B"}, {}},
        {"folder path without backslash", false, L"A\\B", {L"A", L"A\\B"}, {}},
        {"file path", true, L"A\\B\\file.txt", {L"A", L"A\\B"}, {L"A\\B\\file.txt"}},
        {"folder path without a dot", true, L"A\\B", {L"A", L"A\\B"}, {}},
        {"dot in a folder name makes a file path", true, L"A.1\\B", {L"A.1"}, {L"A.1\\B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        std::wstring strPath = dir / c.strPath;
        // Each case gets a fresh CTempDir, and its relative path is joined under it.
        EXPECT_EQ(1, c.bParents ? CreateParentDirectories(strPath.c_str()) : CreateDirectoryPath(strPath.c_str()));
        for (const std::wstring& strMade : c.made)
            EXPECT_TRUE(IsDirectory((dir / strMade).c_str())) << testing::PrintToString(strMade);
        for (const std::wstring& strNot : c.notMade)
            EXPECT_FALSE(Exists(dir / strNot)) << testing::PrintToString(strNot);
        // Existing levels are fine the second time.
        EXPECT_EQ(1, c.bParents ? CreateParentDirectories(strPath.c_str()) : CreateDirectoryPath(strPath.c_str()));
    }
}

TEST(CreateDirectoryPath, FailsWhereALevelCannotBeMade)
{
    // A level that is a file, or a name with invalid characters, makes the call return 0; null
    // input returns 0 for both functions, and nothing is created below the file.
    CTempDir dir;
    ASSERT_TRUE(WriteTextFile(dir / L"file"));
    EXPECT_EQ(0, CreateDirectoryPath((dir / L"file\\sub\\").c_str()));
    EXPECT_EQ(0, CreateDirectoryPath((dir / L"bad<name>\\").c_str()));
    EXPECT_EQ(0, CreateDirectoryPath(nullptr));
    EXPECT_EQ(0, CreateParentDirectories(nullptr));
    EXPECT_FALSE(Exists(dir / L"file\\sub"));
}

}  // namespace
