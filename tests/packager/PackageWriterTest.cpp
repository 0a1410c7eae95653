/*
 * Tests the packager end to end on real folders inside a fresh temporary directory. ScanFolder
 * turns a folder into a PackageNode tree using a given code page, WritePackage writes that tree to
 * a file, and ReadPackageList reads the entries back. SetUp gives each test its own directory and
 * TearDown deletes it, so files made with Write never reach another test. The cases pin the exact
 * bytes of a small package, and the refusals for a missing folder, an unencodable or over-long
 * name, a non-package file, and trees deeper than kMaxPackageDepth.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/pack/PackageReader.h"
#include "tools/pack/PackageWriter.h"

namespace {

// Reads the whole file as raw bytes; a missing file gives an empty string, which then fails the
// comparison.
std::string Slurp(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PackageWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the array must be writable and the
        // created path is read back from it.
        char szTemplate[] = "/tmp/vantor-packager-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        _strDir = szTemplate;
    }
    // Removes the whole directory with everything the test made, whether the test passed or not.
    void TearDown() override { system(("rm -rf '" + _strDir + "'").c_str()); }
    void Write(const std::string& strRel, const std::string& bytes)
    {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before any later scan reads the file.
        std::ofstream(_strDir + "/" + strRel, std::ios::binary) << bytes;
    }
    std::string _strDir;
};

TEST_F(PackageWriterTest, WritesTheDocumentedExampleByteForByte)
{
    mkdir((_strDir + "/tree").c_str(), 0755);
    mkdir((_strDir + "/tree/D").c_str(), 0755);
    Write("tree/D/f", "hello");
    Write("tree/r", "ok");
    PackageNode root;
    std::string strError;
    ASSERT_TRUE(ScanFolder(_strDir + "/tree", 1252, root, strError)) << strError;
    ASSERT_TRUE(WritePackage(root, _strDir + "/p", strError)) << strError;

    // Spells a 32-bit value as four little-endian bytes, the byte order the expected package uses.
    auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    // Worked layout: "hello" fills bytes 0-4 and D's list fills bytes 5-26, so "ok" starts at 27.
    // The byte before each name is 0x80 for folder D and 0 for files f and r. The package ends
    // with the 21-byte text followed by its length, 21.
    std::string expected = "hello" + u32(0) + u32(5) + std::string(1, '\0') + "f" + u32(1) + u32(0) + u32(1) + "ok" +
                           u32(0) + u32(27) + "\x80" + "D" + u32(1) + u32(27) + u32(2) + std::string(1, '\0') + "r" +
                           u32(1) + u32(0) + u32(2) + "This is a file list ." + u32(21);
    EXPECT_EQ(Slurp(_strDir + "/p"), expected);

    // Entries come back flat: the top-level file first, then the nested one with a
    // backslash-prefixed path, each with its data offset from the start of the package.
    std::vector<PackageEntry> entries;
    ASSERT_TRUE(ReadPackageList(_strDir + "/p", entries, strError)) << strError;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strPath, "r");
    EXPECT_EQ(entries[0].u4Offset, 27u);
    EXPECT_EQ(entries[1].strPath, "\\D\\f");
    EXPECT_EQ(entries[1].u4Offset, 0u);
}

TEST_F(PackageWriterTest, RefusesWhatCannotBeStored)
{
    std::string strError;
    PackageNode root;
    EXPECT_FALSE(ScanFolder(_strDir + "/missing", 1252, root, strError));
    EXPECT_NE(strError.find("cannot read"), std::string::npos);

    // A name with no form in the target code page.
    mkdir((_strDir + "/cn").c_str(), 0755);
    // The name is given as UTF-8 bytes, as the file system stores them; the test expects CP1252 to
    // have no form for it and code page 936 to have one.
    Write("cn/\xE4\xB8\xAD", "x");
    PackageNode cn;
    EXPECT_FALSE(ScanFolder(_strDir + "/cn", 1252, cn, strError));
    EXPECT_NE(strError.find("CP1252"), std::string::npos) << strError;
    PackageNode cn936;
    EXPECT_TRUE(ScanFolder(_strDir + "/cn", 936, cn936, strError)) << strError;

    // A name of 260 bytes does not fit the format.
    PackageNode longName;
    // The tree is built by hand rather than scanned, so WritePackage itself must check the name
    // length; a refused write must leave no output file behind.
    longName.bDirectory = true;
    PackageNode file;
    file.strName = std::string(260, 'n');
    longName.children.push_back(file);
    EXPECT_FALSE(WritePackage(longName, _strDir + "/long", strError));
    EXPECT_NE(strError.find("259"), std::string::npos) << strError;
    EXPECT_NE(access((_strDir + "/long").c_str(), F_OK), 0);

    std::vector<PackageEntry> entries;
    Write("notpkg", "just some text that is not a package");
    EXPECT_FALSE(ReadPackageList(_strDir + "/notpkg", entries, strError));
    EXPECT_NE(strError.find("not a package"), std::string::npos);
}

// The installer reads no deeper than 64 folder levels, and a folder linked into itself
// once sent the scan round until the stack ran out.
TEST_F(PackageWriterTest, RefusesFoldersNestedDeeperThanTheInstallerReads)
{
    std::string strError;
    std::string strPath = _strDir + "/deep";
    mkdir(strPath.c_str(), 0755);
    // Creates exactly kMaxPackageDepth nested folders below deep, the greatest depth still
    // accepted.
    for (int i = 0; i < kMaxPackageDepth; ++i) {
        strPath += "/d";
        mkdir(strPath.c_str(), 0755);
    }
    // substr drops the temporary directory and "/deep" (5 characters), leaving "/d/d/...", so the
    // file lands in the deepest folder.
    Write("deep" + strPath.substr(_strDir.size() + 5) + "/f", "x");
    PackageNode deepest;
    ASSERT_TRUE(ScanFolder(_strDir + "/deep", 1252, deepest, strError)) << strError;
    EXPECT_TRUE(WritePackage(deepest, _strDir + "/deep.pkg", strError)) << strError;
    std::vector<PackageEntry> entries;
    ASSERT_TRUE(ReadPackageList(_strDir + "/deep.pkg", entries, strError)) << strError;
    EXPECT_EQ(entries.size(), 1u);

    // One more level goes past the limit, so the same scan must now fail.
    mkdir((strPath + "/d").c_str(), 0755);
    PackageNode tooDeep;
    EXPECT_FALSE(ScanFolder(_strDir + "/deep", 1252, tooDeep, strError));
    EXPECT_NE(strError.find("deeper than 64"), std::string::npos) << strError;

    mkdir((_strDir + "/loop").c_str(), 0755);
    // "again" points back at loop itself, so a scan that followed it would never end; it must fail
    // instead.
    ASSERT_EQ(symlink("..", (_strDir + "/loop/again").c_str()), 0);
    PackageNode loop;
    EXPECT_FALSE(ScanFolder(_strDir + "/loop", 1252, loop, strError));

    // A tree built in memory is checked when it is written.
    PackageNode built;
    built.bDirectory = true;
    PackageNode* pLevel = &built;
    // Using <= builds kMaxPackageDepth+1 nested folders, one more than a scanned tree may hold, to
    // check the same limit at write time.
    for (int i = 0; i <= kMaxPackageDepth; ++i) {
        PackageNode dir;
        dir.strName = "d";
        dir.bDirectory = true;
        pLevel->children.push_back(dir);
        pLevel = &pLevel->children.back();
    }
    EXPECT_FALSE(WritePackage(built, _strDir + "/built.pkg", strError));
    EXPECT_NE(strError.find("deeper than 64"), std::string::npos) << strError;
}

}  // namespace
