#include <gtest/gtest.h>

#include <windows.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "package/ExtractFiles.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/package/PackageImage.h"

namespace {

std::string U32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}

std::string Record(uint32_t off, uint32_t size, uint8_t flags, const std::string& name)
{
    return U32(off) + U32(size) + std::string(1, (char)flags) + name + U32((uint32_t)name.size());
}

// The documented example, written out field by field.
std::string WorkedExample()
{
    std::string s = "hello";
    s += Record(0, 5, 0x00, "f");
    s += U32(0) + U32(1);
    s += "ok";
    s += Record(0, 27, 0x80, "D");
    s += Record(27, 2, 0x00, "r");
    s += U32(0) + U32(2);
    s += "This is a file list .";
    s += U32(21);
    return s;
}

struct Loaded {
    CExtractFiles files;
    BOOL bLoaded = FALSE;
};

class ExtractFilesTest : public ::testing::Test {
protected:
    CTempDir _dir;

    std::wstring Package(const std::string& bytes)
    {
        std::wstring strPath = _dir / L"CombineFile.combine";
        EXPECT_TRUE(WriteBytes(strPath, bytes));
        return strPath;
    }

    std::vector<std::wstring> Paths(const CExtractFiles& files)
    {
        std::vector<std::wstring> v;
        for (int i = 0; i < files.GetFileList().GetSize(); ++i)
            v.push_back(files.GetFileList()[i]._strPath.Str());
        return v;
    }
};

TEST_F(ExtractFilesTest, WorkedExampleLoadsTwoEntriesInListOrder)
{
    std::string bytes = WorkedExample();
    ASSERT_EQ(bytes.size(), 90u);
    // Our in-test writer produces the same bytes, so the other cases stand on it.
    PkgNode root = PkgNode::Dir("", {PkgNode::Dir("D", {PkgNode::File("f", "hello")}), PkgNode::File("r", "ok")});
    ASSERT_EQ(PackageImage(root).bytes, bytes);

    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(bytes)));
    const auto& list = files.GetFileList();
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list[0]._strPath, L"r");
    EXPECT_EQ(list[0]._strName, L"r");
    EXPECT_EQ(list[0]._u4Offset, 27u);
    EXPECT_EQ(list[0]._u4Size, 2u);
    EXPECT_EQ(list[1]._strPath, L"\\D\\f");
    EXPECT_EQ(list[1]._u4Offset, 0u);
    EXPECT_EQ(list[1]._u4Size, 5u);

    EXPECT_TRUE(files.ExtractEntry(L"\\D\\f", _dir / L"out\\sub\\f.txt"));
    EXPECT_EQ(ReadBytes(_dir / L"out\\sub\\f.txt"), "hello");
    EXPECT_TRUE(files.ExtractEntry(L"r", _dir / L"r.bin"));
    EXPECT_EQ(ReadBytes(_dir / L"r.bin"), "ok");
    // Paths compare case-sensitively and in full.
    EXPECT_FALSE(files.ExtractEntry(L"\\d\\f", _dir / L"x"));
    EXPECT_FALSE(files.ExtractEntry(L"D\\f", _dir / L"x"));
    EXPECT_FALSE(files.ExtractEntry(L"\\D", _dir / L"x"));
}

TEST_F(ExtractFilesTest, DefaultEntryAndAppendingLoads)
{
    CFileInfo info;
    EXPECT_TRUE(info._strName.IsEmpty());
    EXPECT_EQ(info._u4Size, 0xFFFFFFFFu);
    EXPECT_EQ(info._u4Offset, 0xFFFFFFFFu);
    EXPECT_EQ(info._u1Flags, 0);

    // A second load appends; the list is never emptied.
    CExtractFiles files;
    std::wstring strPath = Package(WorkedExample());
    ASSERT_TRUE(files.LoadFileList(strPath));
    ASSERT_TRUE(files.LoadFileList(strPath));
    EXPECT_EQ(files.GetFileList().GetSize(), 4);
}

TEST_F(ExtractFilesTest, RefusedPackages)
{
    std::string good = WorkedExample();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string offByOne = good;
    offByOne[65 + 20] = '!';
    std::string upper = good;
    upper[65] = 't';
    std::string len260 = good.substr(0, 86) + U32(260);
    std::string lenHuge = good.substr(0, 86) + U32(0xFFFFFFFF);
    std::string lenShort = good.substr(0, 86) + U32(20);
    std::string countTooBig = good;
    countTooBig.replace(61, 4, U32(3));  // root claims three records, holds two
    std::string frontCut = good.substr(40);
    Case cases[] = {
        {"signature off by one character", offByOne},
        {"signature in another letter case", upper},
        {"signature length 260", len260},
        {"signature length 0xFFFFFFFF", lenHuge},
        {"signature length that does not match the text", lenShort},
        {"root list cut short by its count", countTooBig},
        {"root list cut short at the front", frontCut},
        {"empty file", std::string()},
        {"only a length", U32(21)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExtractFiles files;
        EXPECT_FALSE(files.LoadFileList(Package(c.bytes)));
    }
    CExtractFiles missing;
    EXPECT_FALSE(missing.LoadFileList(_dir / L"no-such.combine"));
}

TEST_F(ExtractFilesTest, DamageBelowTheRootKeepsWhatWasReadBefore)
{
    // Root stored A, B, C: listed C, B, A. B stored B1, B2, y: listed y, B2, B1.
    PkgNode root = PkgNode::Dir("", {
        PkgNode::Dir("A", {PkgNode::File("a1", "1")}),
        PkgNode::Dir("B", {PkgNode::Dir("B1", {PkgNode::File("x", "x")}),
                           PkgNode::Dir("B2", {PkgNode::File("z", "z")}),
                           PkgNode::File("y", "y")}),
        PkgNode::Dir("C", {PkgNode::File("c1", "c")}),
    });
    PackageImage image(root);
    image.PutU32(image.countAt["\\B\\B2"], 0x7FFFFFFF);

    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(image.bytes)));
    std::vector<std::wstring> expected = {L"\\C\\c1", L"\\B\\y", L"\\A\\a1"};
    EXPECT_EQ(Paths(files), expected);
    EXPECT_FALSE(files.ExtractEntry(L"\\B\\B1\\x", _dir / L"x"));
    EXPECT_TRUE(files.ExtractEntry(L"\\A\\a1", _dir / L"a1"));
    EXPECT_EQ(ReadBytes(_dir / L"a1"), "1");
}

TEST_F(ExtractFilesTest, EmptyDirectoriesAndEmptyPackage)
{
    PkgNode root = PkgNode::Dir("", {PkgNode::Dir("Empty", {}), PkgNode::File("e", "")});
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(PackageImage(root).bytes)));
    EXPECT_EQ(Paths(files), std::vector<std::wstring>{L"e"});

    // An entry of size 0 gives an empty destination file.
    std::wstring strDest = _dir / L"e.out";
    ASSERT_TRUE(WriteBytes(strDest, "old contents"));
    EXPECT_TRUE(files.ExtractEntry(L"e", strDest));
    EXPECT_TRUE(FileExists(strDest));
    EXPECT_EQ(ReadBytes(strDest), "");

    CExtractFiles none;
    EXPECT_TRUE(none.LoadFileList(Package(PackageImage(PkgNode::Dir("", {})).bytes)));
    EXPECT_EQ(none.GetFileList().GetSize(), 0);
}

TEST_F(ExtractFilesTest, DuplicatePathsCopyTheRecordStoredLater)
{
    PkgNode root = PkgNode::Dir("", {PkgNode::File("x", "stored first"), PkgNode::File("x", "stored later")});
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(PackageImage(root).bytes)));
    ASSERT_EQ(files.GetFileList().GetSize(), 2);
    EXPECT_TRUE(files.ExtractEntry(L"x", _dir / L"x"));
    EXPECT_EQ(ReadBytes(_dir / L"x"), "stored later");
}

// Every entry of a list of several folders is found by its path, asked for in another
// order than the list's, and copied whole: empty, small, and over several buffers.
TEST_F(ExtractFilesTest, EveryEntryOfAFolderTreeIsFoundAndCopiedWhole)
{
    std::mt19937 rng(11);
    const size_t sizes[] = {0, 1, 1000, 65535, 65536, 65537, 200000};
    std::vector<PkgNode> dirs;
    std::map<std::wstring, std::string> expected;
    for (int d = 0; d < 3; ++d) {
        std::vector<PkgNode> kids;
        for (int i = 0; i < 40; ++i) {
            std::string data(sizes[(d * 40 + i) % 7], '\0');
            for (char& c : data)
                c = (char)rng();
            const std::string name = "f" + std::to_string(i) + ".bin";
            kids.push_back(PkgNode::File(name, data));
            expected[L"\\d" + std::to_wstring(d) + L"\\" + std::wstring(name.begin(), name.end())] = data;
        }
        dirs.push_back(PkgNode::Dir("d" + std::to_string(d), kids));
    }
    dirs.push_back(PkgNode::File("top.txt", "at the root"));
    expected[L"top.txt"] = "at the root";
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(PackageImage(PkgNode::Dir("", dirs)).bytes)));
    ASSERT_EQ((size_t)files.GetFileList().GetSize(), expected.size());
    int n = 0;
    for (const auto& entry : expected) {
        const std::wstring strDest = _dir / (L"out" + std::to_wstring(n++));
        ASSERT_TRUE(files.ExtractEntry(entry.first, strDest)) << n;
        EXPECT_TRUE(ReadBytes(strDest) == entry.second) << n;
    }
    EXPECT_FALSE(files.ExtractEntry(L"\\d1\\f40.bin", _dir / L"none"));
    EXPECT_FALSE(files.ExtractEntry(L"\\D1\\f1.bin", _dir / L"none")) << "paths are compared case-sensitively";
    EXPECT_FALSE(files.ExtractEntry(L"\\d1", _dir / L"none"));
}

// The folders above a destination are made level by level as the path is written, also
// when the path passes through "..".
TEST_F(ExtractFilesTest, FoldersAboveTheDestinationAreMadeAsWritten)
{
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(WorkedExample())));
    const struct {
        const wchar_t* pszDest;
        const wchar_t* pszFile;       // where the bytes land
        const wchar_t* pszFolderMade;  // a level the walk must have made
    } cases[] = {
        {L"a\\b\\c\\r.bin", L"a\\b\\c\\r.bin", L"a\\b\\c"},
        {L"a\\b\\c\\again.bin", L"a\\b\\c\\again.bin", L"a\\b\\c"},
        {L"m\\n\\..\\r.bin", L"m\\r.bin", L"m\\n"},
        {L"a\\x\\..\\r2.bin", L"a\\r2.bin", L"a\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(files.ExtractEntry(L"r", _dir / c.pszDest)) << c.pszDest;
        EXPECT_EQ(ReadBytes(_dir / c.pszFile), "ok") << c.pszDest;
        DWORD dwAttributes = GetFileAttributesW((_dir / c.pszFolderMade).c_str());
        EXPECT_TRUE(dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) << c.pszDest;
    }
}

TEST_F(ExtractFilesTest, FlagBitsAtTheRootAndBelow)
{
    // 0x81 at the root is a file named by the record (its bytes are the block);
    // below the root the 0x80 bit alone makes a directory.
    PkgNode root = PkgNode::Dir("", {
        PkgNode::Dir("R", {PkgNode::File("inner", "data")}, 0x81),
        PkgNode::Dir("P", {PkgNode::Dir("Q", {PkgNode::File("q", "qq")}, 0x81)}),
    });
    PackageImage image(root);
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(image.bytes)));
    std::vector<std::wstring> expected = {L"\\P\\Q\\q", L"R"};
    EXPECT_EQ(Paths(files), expected);
    EXPECT_EQ(files.GetFileList()[1]._u1Flags, 0x81);
    // It is listed, but copying an entry with the directory bit is refused.
    EXPECT_FALSE(files.ExtractEntry(L"R", _dir / L"R"));
    EXPECT_TRUE(files.ExtractEntry(L"\\P\\Q\\q", _dir / L"q"));
    EXPECT_EQ(ReadBytes(_dir / L"q"), "qq");
}

TEST_F(ExtractFilesTest, CopyRefusals)
{
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(WorkedExample())));
    EXPECT_FALSE(files.ExtractEntry(L"\\D", _dir / L"D"));  // directories are not listed
    EXPECT_FALSE(files.ExtractEntry(L"r", L""));
    CFileInfo dir = files.GetFileList()[0];
    dir._u1Flags = 0x80;
    EXPECT_FALSE(files.CopyEntry(dir, _dir / L"dir"));
}

TEST_F(ExtractFilesTest, EntryLongerThanThePackageFailsInsteadOfSpinning)
{
    PkgNode root = PkgNode::Dir("", {PkgNode::File("big", std::string(3000, 'b'))});
    PackageImage image(root);
    image.PutU32(image.recordAt["\\big"] + 4, 0x10000000);  // size far past the end
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(image.bytes)));
    EXPECT_FALSE(files.ExtractEntry(L"big", _dir / L"big"));
}

// Records that reach past the package's end, or start before it, fail the copy inside a
// run and outside one; the run's handle then still reads the next entry right.
TEST_F(ExtractFilesTest, EntriesOutsideThePackageFailInsideAndOutsideARun)
{
    PkgNode root = PkgNode::Dir("", {PkgNode::File("big", std::string(3000, 'b')), PkgNode::File("ok", "fine")});
    const struct {
        size_t nField;     // 0 the offset, 4 the size
        uint32_t u4Value;  // 0: a size one byte past the package's end
    } cases[] = {{4, 0x10000000}, {4, 0}, {0, 0x7FFFFF00}, {0, 0x80000000}, {0, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        PackageImage image(root);
        image.PutU32(image.recordAt["\\big"] + c.nField, c.u4Value ? c.u4Value : (uint32_t)image.bytes.size() + 1);
        CExtractFiles files;
        ASSERT_TRUE(files.LoadFileList(Package(image.bytes)));
        for (bool bRun : {false, true}) {
            std::unique_ptr<CExtractRun> run(bRun ? new CExtractRun(files) : nullptr);
            EXPECT_FALSE(files.ExtractEntry(L"big", _dir / L"big")) << c.nField << " " << c.u4Value << " " << bRun;
            EXPECT_TRUE(files.ExtractEntry(L"ok", _dir / L"ok"));
            EXPECT_EQ(ReadBytes(_dir / L"ok"), "fine");
        }
    }
}

// Inside a run and outside one the bytes are the same: an entry over several copy
// buffers, an empty one, the first one of the package and its last one.
TEST_F(ExtractFilesTest, CopiesInsideAndOutsideARunAreTheSame)
{
    std::mt19937 rng(5);
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (char& c : big)
        c = (char)rng();
    PkgNode root = PkgNode::Dir("", {PkgNode::File("first", "at offset 0"), PkgNode::File("big", big),
                                     PkgNode::File("empty", ""), PkgNode::Dir("d", {PkgNode::File("last", "z")})});
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(PackageImage(root).bytes)));
    const std::map<std::wstring, std::string> expected = {
        {L"first", "at offset 0"}, {L"big", big}, {L"empty", ""}, {L"\\d\\last", "z"}};
    for (int nWay = 0; nWay < 3; ++nWay) {
        // Outside a run, inside one, and inside a run nested in another.
        std::unique_ptr<CExtractRun> outer(nWay > 0 ? new CExtractRun(files) : nullptr);
        std::unique_ptr<CExtractRun> inner(nWay > 1 ? new CExtractRun(files) : nullptr);
        for (const auto& entry : expected) {
            const std::wstring strDest = _dir / (L"way" + std::to_wstring(nWay) + L"\\out");
            ASSERT_TRUE(files.ExtractEntry(entry.first, strDest)) << nWay;
            EXPECT_TRUE(FileExists(strDest));
            EXPECT_TRUE(ReadBytes(strDest) == entry.second) << nWay;
        }
        inner.reset();
        // The inner run's end leaves the outer one open.
        if (nWay == 2) {
            EXPECT_TRUE(files.ExtractEntry(L"big", _dir / L"after-inner"));
            EXPECT_TRUE(ReadBytes(_dir / L"after-inner") == big);
        }
    }
}

// A package read through an adopted handle is never opened again by name: renamed away
// and replaced under its name between copies, in a run and outside one, it still gives
// its own bytes; once let go, copies fail instead of reading the file of that name.
TEST_F(ExtractFilesTest, AdoptedPackageIsNeverOpenedAgainByName)
{
    auto image = [](const char* pszText) {
        return PackageImage(PkgNode::Dir("", {PkgNode::Dir("d", {PkgNode::File("a", pszText)})})).bytes;
    };
    const std::wstring strPackage = Package(image("first"));
    // Shared for deletion here only so that the test can swap the file under its name.
    HANDLE hPackage = CreateFileW(strPackage.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    ASSERT_NE(hPackage, INVALID_HANDLE_VALUE);
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(strPackage, hPackage));
    {
        CExtractRun run(files);
        ASSERT_TRUE(files.ExtractEntry(L"\\d\\a", _dir / L"one"));
    }
    EXPECT_EQ(ReadBytes(_dir / L"one"), "first");

    // The same layout with other bytes, so the list read first would still fit.
    const std::wstring strAway = _dir / L"away.combine";
    ASSERT_TRUE(MoveFileW(strPackage.c_str(), strAway.c_str()));
    ASSERT_TRUE(WriteBytes(strPackage, image("again")));
    {
        CExtractRun run(files);
        ASSERT_TRUE(files.ExtractEntry(L"\\d\\a", _dir / L"two"));
    }
    EXPECT_EQ(ReadBytes(_dir / L"two"), "first");
    ASSERT_TRUE(files.ExtractEntry(L"\\d\\a", _dir / L"three"));
    EXPECT_EQ(ReadBytes(_dir / L"three"), "first");

    files.ReleasePackage();
    EXPECT_FALSE(files.ExtractEntry(L"\\d\\a", _dir / L"four"));
    {
        CExtractRun run(files);
        EXPECT_FALSE(files.ExtractEntry(L"\\d\\a", _dir / L"five"));
    }
    EXPECT_FALSE(FileExists(_dir / L"four"));
    EXPECT_FALSE(FileExists(_dir / L"five"));
    // The handle went with ReleasePackage.
    EXPECT_TRUE(DeleteFileW(strAway.c_str()));
}

// The copy takes the final name while still open, but only a free one: a file or folder
// of that name (in any letter case) keeps it, and the copy stays under its own name.
TEST_F(ExtractFilesTest, ExtractAndPlaceTakesOnlyAFreeName)
{
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(WorkedExample())));
    ASSERT_TRUE(WriteBytes(_dir / L"taken.txt", "old"));
    ASSERT_TRUE(CreateDirectoryW((_dir / L"folder").c_str(), nullptr));
    const struct {
        const wchar_t* pszFinal;
        bool bPlaced;
    } cases[] = {{L"new\\deeper\\free.txt", true}, {L"taken.txt", false}, {L"TAKEN.TXT", false}, {L"folder", false}};
    for (bool bRun : {false, true}) {
        std::unique_ptr<CExtractRun> run(bRun ? new CExtractRun(files) : nullptr);
        for (const auto& c : cases) {
            const std::wstring strFinal = _dir / c.pszFinal;
            const std::wstring strTemp = strFinal.substr(0, strFinal.rfind(L'\\') + 1) + L"0000123400005678.ovf";
            bool bPlaced = !c.bPlaced;
            ASSERT_TRUE(files.ExtractEntryAndPlace(L"r", strTemp, strFinal, bPlaced)) << c.pszFinal;
            EXPECT_EQ(bPlaced, c.bPlaced) << c.pszFinal;
            if (c.bPlaced) {
                EXPECT_EQ(ReadBytes(strFinal), "ok");
                EXPECT_FALSE(FileExists(strTemp));
                ASSERT_TRUE(DeleteFileW(strFinal.c_str()));
            } else {
                EXPECT_EQ(ReadBytes(strTemp), "ok");
                ASSERT_TRUE(DeleteFileW(strTemp.c_str()));
            }
        }
        EXPECT_EQ(ReadBytes(_dir / L"taken.txt"), "old");
        bool bPlaced = true;
        EXPECT_FALSE(files.ExtractEntryAndPlace(L"no-such", _dir / L"t.ovf", _dir / L"x", bPlaced));
        EXPECT_FALSE(bPlaced);
    }
}

TEST_F(ExtractFilesTest, DirectoryRecordsThatLoopBack)
{
    PkgNode root = PkgNode::Dir("", {
        PkgNode::Dir("A", {PkgNode::File("a", "a"), PkgNode::Dir("Inner", {PkgNode::File("i", "i")})}),
        PkgNode::Dir("Loop", {PkgNode::File("l", "l")}),
        PkgNode::File("z", "z"),
    });
    struct Case {
        const char* what;
        std::string target;  // whose list the record should point at
        std::string record;
    };
    Case cases[] = {
        {"a top-level directory pointing at the root list", "", "\\Loop"},
        {"a directory pointing at its own list", "\\Loop", "\\Loop"},
        {"a nested directory pointing at its parent's list", "\\A", "\\A\\Inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageImage image(root);
        // offset + size must land just past the target's count field.
        size_t nListEnd = image.countAt[c.target] + 4;
        size_t nRecord = image.recordAt[c.record];
        uint32_t u4Offset = 0;
        for (int i = 0; i < 4; ++i)
            u4Offset |= (uint32_t)(uint8_t)image.bytes[nRecord + i] << (8 * i);
        // Both enclosing blocks start at 0, so the offset is already absolute.
        image.PutU32(nRecord + 4, (uint32_t)(nListEnd - u4Offset));

        CExtractFiles files;
        ASSERT_TRUE(files.LoadFileList(Package(image.bytes)));
        std::vector<std::wstring> paths = Paths(files);
        EXPECT_NE(std::find(paths.begin(), paths.end(), L"z"), paths.end());
        EXPECT_LT(paths.size(), 10u);
    }
}

// Reading recursed once per level without a bound: a package of a few hundred KB
// with deep enough nesting overflowed the stack.
TEST_F(ExtractFilesTest, NestingIsBoundedAt64Levels)
{
    auto Nested = [](int nLevels) {
        PkgNode node = PkgNode::File("deep", "d");
        for (int i = 0; i < nLevels; ++i)
            node = PkgNode::Dir("d", {node});
        return PkgNode::Dir("", {node, PkgNode::File("top", "t")});
    };
    struct Case {
        int nLevels;
        bool bDeepFileRead;
    } cases[] = {{64, true}, {65, false}, {3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLevels);
        CExtractFiles files;
        ASSERT_TRUE(files.LoadFileList(Package(PackageImage(Nested(c.nLevels)).bytes)));
        std::vector<std::wstring> paths = Paths(files);
        EXPECT_NE(std::find(paths.begin(), paths.end(), L"top"), paths.end());
        EXPECT_EQ(paths.size(), c.bDeepFileRead ? 2u : 1u);
    }
}

TEST_F(ExtractFilesTest, NamesInTheAnsiCodePage)
{
    UINT nAcp = GetACP();
    std::string strName;
    std::wstring strWide;
    if (nAcp == 936) {
        strName = "\xD6\xD0\xCE\xC4.txt";  // "中文.txt"
        strWide = L"\x4E2D\x6587.txt";
    } else if (nAcp == 1252) {
        strName = "caf\xE9.txt";
        strWide = L"caf\x00E9.txt";
    } else {
        GTEST_SKIP() << "no name fixture for code page " << nAcp;
    }
    PkgNode root = PkgNode::Dir("", {PkgNode::Dir("Dir", {PkgNode::File(strName, "text")})});
    CExtractFiles files;
    ASSERT_TRUE(files.LoadFileList(Package(PackageImage(root).bytes)));
    ASSERT_EQ(files.GetFileList().GetSize(), 1);
    EXPECT_EQ(files.GetFileList()[0]._strName, strWide.c_str());
    EXPECT_TRUE(files.ExtractEntry(L"\\Dir\\" + CStringW(strWide.c_str()), _dir / strWide));
    EXPECT_EQ(ReadBytes(_dir / strWide), "text");
}

// Thousands of damaged packages: none may crash or hang the reader or the copy.
TEST_F(ExtractFilesTest, RandomDamageNeverCrashesOrHangs)
{
    PkgNode root = PkgNode::Dir("", {
        PkgNode::Dir("PackageFiles", {PkgNode::File("InstallConfig.xml", std::string(300, 'x')),
                                      PkgNode::Dir("Images", {PkgNode::File("logo.png", std::string(700, 'p')),
                                                              PkgNode::File("e", "")})}),
        PkgNode::Dir("bin", {PkgNode::File("a.dll", std::string(2500, 'a')), PkgNode::File("b.exe", "bb")}),
        PkgNode::File("readme.txt", "read me"),
    });
    const std::string good = PackageImage(root).bytes;
    std::mt19937 rng(20261213);
    std::wstring strPackage = _dir / L"fuzz.combine";
    std::wstring strDest = _dir / L"fuzz.out";
    const uint32_t special[] = {0, 1, 0x7F, 0x80, 0xFF, 259, 260, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

    int nLoaded = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        int nDamage = 1 + (int)(rng() % 4);
        for (int d = 0; d < nDamage && !bytes.empty(); ++d) {
            switch (rng() % 4) {
            case 0:  // truncate at either end
                if (rng() % 2)
                    bytes.resize(rng() % bytes.size());
                else
                    bytes.erase(0, rng() % bytes.size());
                break;
            case 1:  // flip a byte
                bytes[rng() % bytes.size()] ^= (char)(1 + rng() % 255);
                break;
            case 2:  // a length, count, offset or size set to an odd value
                if (bytes.size() >= 4) {
                    size_t pos = rng() % (bytes.size() - 3);
                    uint32_t v = rng() % 2 ? special[rng() % 10] : (uint32_t)rng();
                    for (int i = 0; i < 4; ++i)
                        bytes[pos + i] = (char)(v >> (8 * i));
                }
                break;
            default:  // change a field near the end, where the lists are
                if (bytes.size() >= 200) {
                    size_t pos = bytes.size() - 4 - rng() % 196;
                    uint32_t v = special[rng() % 10];
                    for (int i = 0; i < 4; ++i)
                        bytes[pos + i] = (char)(v >> (8 * i));
                }
                break;
            }
        }
        ASSERT_TRUE(WriteBytes(strPackage, bytes));
        CExtractFiles files;
        if (!files.LoadFileList(strPackage))
            continue;
        ++nLoaded;
        const auto& list = files.GetFileList();
        for (int i = 0; i < list.GetSize() && i < 4; ++i)
            files.ExtractEntry(list[i]._strPath, strDest);
        // And through the one handle of a run.
        CExtractRun run(files);
        for (int i = 0; i < list.GetSize() && i < 4; ++i)
            files.ExtractEntry(list[i]._strPath, strDest);
    }
    // Most damage leaves the root readable, so the copy path was exercised too.
    EXPECT_GT(nLoaded, 100);
}

// The package and destination files are opened through the C runtime, whose handles
// are inheritable by default: "N" keeps them out of regsvr32 and the started program.
TEST(ExtractFilesHandles, RuntimeOpensWithNAreNotInheritable)
{
    CTempDir dir;
    std::wstring strPath = dir / L"f.bin";
    const struct {
        const wchar_t* pszMode;
        bool bInheritable;
    } cases[] = {{L"wb", true}, {L"rb", true}, {L"wbN", false}, {L"rbN", false}};
    for (const auto& c : cases) {
        FILE* pFile = _wfopen(strPath.c_str(), c.pszMode);
        ASSERT_NE(pFile, nullptr);
        DWORD dwFlags = 0;
        ASSERT_TRUE(GetHandleInformation((HANDLE)_get_osfhandle(_fileno(pFile)), &dwFlags));
        EXPECT_EQ((dwFlags & HANDLE_FLAG_INHERIT) != 0, c.bInheritable) << c.pszMode;
        fclose(pFile);
    }
}

}  // namespace
