// The packager's PE resource writer: the image it writes must stay a valid PE and
// carry exactly the resources asked for, read back here by a walker of its own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "tests/pack/FakePe.h"
#include "tools/pack/PeResources.h"

using namespace fakepe;

namespace {

// One section header as read from the file: name, VirtualSize, VirtualAddress, SizeOfRawData and
// PointerToRawData, in the order the PE section header stores them.
struct SectionView {
    std::string strName;
    uint32_t u4VirtualSize, u4Va, u4RawSize, u4RawPtr;
};

std::vector<SectionView> Sections(const std::string& s)
{
    // Offset 0x3C holds the position of the PE signature. The file header follows it, with
    // NumberOfSections at +6 and SizeOfOptionalHeader at +20.
    uint32_t u4Pe = Get32(s, 0x3C);
    // The section table begins after the 4-byte signature, the 20-byte file header and the
    // optional header, hence 24 plus its size.
    uint32_t u4Table = u4Pe + 24 + Get16(s, u4Pe + 20);
    std::vector<SectionView> out;
    for (uint32_t i = 0; i < Get16(s, u4Pe + 6); ++i) {
        uint32_t h = u4Table + 40 * i;
        // Each header is 40 bytes. The 8-byte name need not end in a zero, so strnlen caps it at
        // 8.
        out.push_back({std::string(s.c_str() + h, strnlen(s.c_str() + h, 8)), Get32(s, h + 8), Get32(s, h + 12),
                       Get32(s, h + 16), Get32(s, h + 20)});
    }
    return out;
}

// Maps an RVA to a file offset through the section that holds it. Only the raw part counts, so an
// RVA in a section's zero-filled virtual tail has no offset and yields false.
bool RvaToOffset(const std::string& s, uint32_t u4Rva, uint32_t& u4Off)
{
    for (const SectionView& sec : Sections(s)) {
        if (u4Rva >= sec.u4Va && u4Rva < sec.u4Va + sec.u4RawSize) {
            u4Off = sec.u4RawPtr + (u4Rva - sec.u4Va);
            return true;
        }
    }
    return false;
}

// Follows the data directory to type/id and returns the data of its language entries.
std::vector<std::string> ReadResource(const std::string& s, uint16_t u2Type, uint16_t u2Id,
                                      std::vector<uint16_t>* pLanguages = nullptr)
{
    std::vector<std::string> out;
    // Data directory entry 2 of the PE32 optional header is the resource table. A zero RVA means
    // the image has none, and an empty list comes back.
    uint32_t u4Root = Get32(s, OPT_OFFSET + 96 + 16), u4RootOff;
    if (!u4Root || !RvaToOffset(s, u4Root, u4RootOff))
        return out;
    // In a resource directory, the named-entry count is at +12 and the id count at +14. The 8-byte
    // entries start at +16 with the named ones first, so the search skips those and compares ids
    // only.
    auto findId = [&](uint32_t u4Dir, uint16_t u2Want, uint32_t& u4Sub) {
        uint32_t u4Named = Get16(s, u4Dir + 12), u4Ids = Get16(s, u4Dir + 14);
        for (uint32_t i = u4Named; i < u4Named + u4Ids; ++i) {
            if (Get32(s, u4Dir + 16 + 8 * i) == u2Want) {
                // The high bit marks a subdirectory. Offsets are relative to the start of the
                // resource tree, not RVAs, hence the mask and the addition of u4RootOff.
                u4Sub = u4RootOff + (Get32(s, u4Dir + 16 + 8 * i + 4) & 0x7FFFFFFF);
                return true;
            }
        }
        return false;
    };
    uint32_t u4Names, u4Langs, u4DataOff;
    if (!findId(u4RootOff, u2Type, u4Names) || !findId(u4Names, u2Id, u4Langs))
        return out;
    // The third level holds one entry per language. Its offset leads to a data entry whose first
    // field is an RVA and whose second is the size.
    for (uint32_t i = 0; i < Get16(s, u4Langs + 14); ++i) {
        uint32_t u4Entry = u4RootOff + Get32(s, u4Langs + 16 + 8 * i + 4);
        // The language id is the entry's id field, recorded in the tree's own order.
        if (pLanguages)
            pLanguages->push_back((uint16_t)Get32(s, u4Langs + 16 + 8 * i));
        // Data whose RVA falls outside every section's raw data is skipped rather than read.
        if (RvaToOffset(s, Get32(s, u4Entry), u4DataOff))
            out.push_back(s.substr(u4DataOff, Get32(s, u4Entry + 4)));
    }
    return out;
}

// The structural rules the Windows loader applies to the section table and sizes.
void ExpectValidImage(const std::string& s)
{
    std::vector<SectionView> secs = Sections(s);
    ASSERT_FALSE(secs.empty());
    // Section addresses must be contiguous from the first section on, each one starting at the
    // previous end rounded up to the section alignment.
    uint32_t u4Expected = secs[0].u4Va;
    // Raw data may not start before SizeOfHeaders (+60), so the headers count as the first
    // occupied range. FileAlignment sits at +36.
    uint32_t u4PrevRawEnd = Get32(s, OPT_OFFSET + 60);
    uint32_t u4FileAlign = Get32(s, OPT_OFFSET + 36);
    for (const SectionView& sec : secs) {
        SCOPED_TRACE(sec.strName);
        EXPECT_EQ(u4Expected, sec.u4Va) << "sections must follow each other without gaps";
        EXPECT_EQ(0u, sec.u4RawPtr % u4FileAlign);
        EXPECT_EQ(0u, sec.u4RawSize % u4FileAlign);
        EXPECT_GE(sec.u4RawPtr, u4PrevRawEnd) << "raw data overlaps";
        // Widened to 64 bits so that a huge pointer plus size cannot wrap around below the file
        // size.
        EXPECT_LE((uint64_t)sec.u4RawPtr + sec.u4RawSize, s.size());
        u4PrevRawEnd = sec.u4RawPtr + sec.u4RawSize;
        // The span uses the larger of virtual and raw size. A section at 0x2000 with raw size
        // 0x200 and virtual size 0x80 ends at 0x2200 before rounding.
        u4Expected = AlignUp(sec.u4Va + std::max(sec.u4VirtualSize, sec.u4RawSize), SECTION_ALIGN);
    }
    // SizeOfImage at +56 must equal the end of the last section as computed in the loop.
    EXPECT_EQ(u4Expected, Get32(s, OPT_OFFSET + 56)) << "SizeOfImage";
    uint32_t u4Rsrc = Get32(s, OPT_OFFSET + 96 + 16), u4RsrcSize = Get32(s, OPT_OFFSET + 96 + 20);
    bool bInside = false;
    for (const SectionView& sec : secs)
        bInside |= u4Rsrc >= sec.u4Va && u4Rsrc + u4RsrcSize <= sec.u4Va + sec.u4VirtualSize;
    EXPECT_TRUE(bInside) << "the resource directory must lie inside one section";
    // The stored CheckSum at +64 must equal what CPeImage::Checksum computes for the finished
    // bytes.
    EXPECT_EQ(CPeImage::Checksum(s, OPT_OFFSET + 64), Get32(s, OPT_OFFSET + 64));
}

// Loads the stub, sets each (id, data) pair under resource type 256 and builds. Failures are
// reported, but the output is returned anyway.
std::string BuildWith(const std::string& strStub, const std::vector<std::pair<uint16_t, std::string>>& add)
{
    CPeImage image;
    std::string strError, strOut;
    EXPECT_TRUE(image.LoadBytes(strStub, "stub.exe", strError)) << strError;
    for (const auto& r : add)
        image.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(r.first), r.second);
    EXPECT_TRUE(image.Build(strOut, strError)) << strError;
    return strOut;
}

TEST(PeResources, AddsSectionToStubWithoutResources)
{
    std::string strStub = PlainStub();
    // Odd sizes, so neither blob fills whole alignment units and padding has to be added.
    std::string strPackage = Pattern(70001, 9), strKey = Pattern(140, 3);
    std::string strOut = BuildWith(strStub, {{164, strPackage}, {165, strKey}});

    ExpectValidImage(strOut);
    std::vector<SectionView> secs = Sections(strOut);
    // The plain stub's two sections plus the new .rsrc, which lands at 0x3000 right after them.
    ASSERT_EQ(3u, secs.size());
    EXPECT_EQ(".rsrc", secs[2].strName);
    EXPECT_EQ(0x3000u, secs[2].u4Va);
    // Code and data are untouched, at the same place.
    EXPECT_EQ(strStub.substr(0x400), strOut.substr(0x400, strStub.size() - 0x400));
    EXPECT_EQ(std::vector<std::string>{strPackage}, ReadResource(strOut, 256, 164));
    EXPECT_EQ(std::vector<std::string>{strKey}, ReadResource(strOut, 256, 165));

    // Reading the output back through CPeImage must give the same two resources that the walker
    // found.
    CPeImage again;
    std::string strError;
    ASSERT_TRUE(again.LoadBytes(strOut, "Setup.exe", strError)) << strError;
    ASSERT_EQ(2u, again.Resources().size());
    ASSERT_NE(nullptr, again.Find(PeResourceKey::Id(256), PeResourceKey::Id(164)));
    EXPECT_EQ(strPackage, again.Find(PeResourceKey::Id(256), PeResourceKey::Id(164))->strData);
}

TEST(PeResources, ReplacesResourceInPlaceWhenItsSectionIsLast)
{
    // The first build leaves .rsrc as the last section, the case in which it can be rewritten
    // where it is.
    std::string strFirst = BuildWith(PlainStub(), {{164, Pattern(9000, 1)}, {165, "key"}});
    std::string strPackage = Pattern(30000, 5);
    std::string strOut = BuildWith(strFirst, {{164, strPackage}});

    ExpectValidImage(strOut);
    EXPECT_EQ(3u, Sections(strOut).size()) << "the last resource section is reused, not stacked";
    std::vector<uint16_t> languages;
    EXPECT_EQ(std::vector<std::string>{strPackage}, ReadResource(strOut, 256, 164, &languages));
    // Resources set through SetResource carry language 0, so a single language entry is expected.
    EXPECT_EQ(std::vector<uint16_t>{0}, languages);
    EXPECT_EQ(std::vector<std::string>{"key"}, ReadResource(strOut, 256, 165));

    // Shrinking works the same way and leaves no stale tail.
    std::string strSmall = BuildWith(strOut, {{164, "p"}});
    ExpectValidImage(strSmall);
    EXPECT_LT(strSmall.size(), strOut.size());
    EXPECT_EQ(std::vector<std::string>{"p"}, ReadResource(strSmall, 256, 164));
}

// A stub linked with resources has its .rsrc before .reloc; the new tree goes into a
// new last section and keeps every entry of the old one, languages and names included.
TEST(PeResources, KeepsExistingEntriesWhenResourceSectionIsNotLast)
{
    CPeImage maker;
    std::string strError, strWithTree;
    ASSERT_TRUE(maker.LoadBytes(PlainStub(), "stub.exe", strError));
    PeResource manifest;
    manifest.type = PeResourceKey::Id(24);
    manifest.name = PeResourceKey::Id(1);
    // Two entries under type 24, id 1, with different languages and code pages, added 0x804 first.
    for (uint16_t u2Lang : {0x804, 0x409}) {
        manifest.u2Language = u2Lang;
        manifest.u4CodePage = u2Lang == 0x804 ? 936 : 1252;
        manifest.strData = "<assembly lang=" + std::to_string(u2Lang) + "/>";
        maker.AddResource(manifest);
    }
    maker.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(164), "old package");
    // A named key used as both type and name puts named entries at two levels of the tree.
    PeResourceKey named;
    named.bNamed = true;
    named.strName = u"LOGO";
    maker.SetResource(named, named, Pattern(333, 4));
    ASSERT_TRUE(maker.Build(strWithTree, strError)) << strError;
    std::vector<SectionView> made = Sections(strWithTree);
    // The tree's bytes are lifted out of the built image at their virtual size. Placed again at
    // 0x3000, the RVAs inside its data entries stay right, because the builder put PlainStub's
    // .rsrc at 0x3000, as the first test checks.
    std::string strRsrc = strWithTree.substr(made[2].u4RawPtr, made[2].u4VirtualSize);
    // .rsrc is followed by .reloc here, so it cannot grow where it is. The last two arguments
    // point the resource directory at it.
    std::string strStub = BuildImage({{".text", 0x1000, Pattern(0x300, 1)},
                                      {".data", 0x2000, Pattern(0x80, 2)},
                                      {".rsrc", 0x3000, strRsrc},
                                      {".reloc", 0x4000, Pattern(0x40, 8)}},
                                     0x3000, (uint32_t)strRsrc.size());

    std::string strPackage = Pattern(5000, 6);
    std::string strOut = BuildWith(strStub, {{164, strPackage}});
    ExpectValidImage(strOut);
    std::vector<SectionView> secs = Sections(strOut);
    // The four sections plus a new one at 0x5000 after .reloc, and the resource directory now
    // points there.
    ASSERT_EQ(5u, secs.size());
    EXPECT_EQ(0x5000u, secs[4].u4Va);
    EXPECT_EQ(0x5000u, Get32(strOut, OPT_OFFSET + 96 + 16));
    EXPECT_EQ(strStub.substr(0x400), strOut.substr(0x400, strStub.size() - 0x400));
    std::vector<uint16_t> languages;
    // The entries come back sorted by language, 0x409 before 0x804, although they were added the
    // other way round, and each keeps its own data.
    EXPECT_EQ((std::vector<std::string>{"<assembly lang=1033/>", "<assembly lang=2052/>"}),
              ReadResource(strOut, 24, 1, &languages));
    EXPECT_EQ((std::vector<uint16_t>{0x409, 0x804}), languages);
    EXPECT_EQ(std::vector<std::string>{strPackage}, ReadResource(strOut, 256, 164));

    CPeImage again;
    ASSERT_TRUE(again.LoadBytes(strOut, "Setup.exe", strError)) << strError;
    const PeResource* pLogo = again.Find(named, named);
    ASSERT_NE(nullptr, pLogo);
    EXPECT_EQ(Pattern(333, 4), pLogo->strData);
    // Two manifest entries, LOGO and the package: id 164 was replaced, not added a second time.
    EXPECT_EQ(4u, again.Resources().size());
    for (const PeResource& r : again.Resources()) {
        if (r.type == PeResourceKey::Id(24)) {
            // Each language's code page survives the rewrite.
            EXPECT_EQ(r.u2Language == 0x804 ? 936u : 1252u, r.u4CodePage);
        }
    }
}

// A loader maps a section straight from the file only when its raw data starts on a
// page; otherwise it reads the section (the whole package) into memory at start-up.
// A stub linked with page-sized file alignment keeps the resource section on pages in
// every way the tree is written: as a new section, in place, and after a .reloc.
TEST(PeResources, ResourceSectionOfAPageAlignedStubStaysOnPages)
{
    const uint32_t PAGE = 0x1000;
    // Both the file alignment and the section alignment are one page here.
    std::string strPlain = BuildImage({{".text", 0x1000, Pattern(0x300, 1)}, {".data", 0x2000, Pattern(0x80, 2)}},
                                      0, 0, PAGE, PAGE);
    // A first build yields a tree whose bytes are reused for a stub with .rsrc before .reloc, as
    // in the test above.
    std::string strTree = BuildWith(strPlain, {{1, "manifest"}});
    std::vector<SectionView> treeSecs = Sections(strTree);
    ASSERT_EQ(3u, treeSecs.size());
    std::string strRsrc = strTree.substr(treeSecs[2].u4RawPtr, treeSecs[2].u4VirtualSize);
    std::string strWithReloc = BuildImage({{".text", 0x1000, Pattern(0x300, 1)},
                                           {".data", 0x2000, Pattern(0x80, 2)},
                                           {".rsrc", 0x3000, strRsrc},
                                           {".reloc", 0x4000, Pattern(0x40, 8)}},
                                          0x3000, (uint32_t)strRsrc.size(), PAGE, PAGE);
    // Three pages and 123 bytes, so the raw size must be rounded up to four pages to stay aligned.
    std::string strPackage = Pattern(3 * PAGE + 123, 7);
    // The in-place case starts from a stub whose last section is already .rsrc holding a small
    // package.
    struct Case {
        const char* pszName;
        std::string strStub;
    } cases[] = {
        {"new section", strPlain},
        {"in place", BuildWith(strPlain, {{164, Pattern(100, 2)}})},
        {"after .reloc", strWithReloc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string strOut = BuildWith(c.strStub, {{164, strPackage}});
        ExpectValidImage(strOut);
        EXPECT_EQ(std::vector<std::string>{strPackage}, ReadResource(strOut, 256, 164));
        // Finds the section that holds the resource directory's RVA, then checks that its address,
        // file offset and raw size are all page multiples.
        uint32_t u4Rsrc = Get32(strOut, OPT_OFFSET + 96 + 16);
        bool bFound = false;
        for (const SectionView& sec : Sections(strOut)) {
            if (u4Rsrc < sec.u4Va || u4Rsrc >= sec.u4Va + sec.u4VirtualSize)
                continue;
            bFound = true;
            EXPECT_EQ(0u, sec.u4Va % PAGE);
            EXPECT_EQ(0u, sec.u4RawPtr % PAGE) << "file offset of the resource section";
            EXPECT_EQ(0u, sec.u4RawSize % PAGE);
        }
        EXPECT_TRUE(bFound);
        EXPECT_EQ(0u, strOut.size() % PAGE);
    }
}

// Setting the same resources in the opposite order must give identical bytes, so the tree depends
// only on keys and data, not on call order.
TEST(PeResources, OutputDependsOnlyOnContent)
{
    std::string strA = BuildWith(PlainStub(), {{164, "package"}, {165, "key"}});
    std::string strB = BuildWith(PlainStub(), {{165, "key"}, {164, "package"}});
    EXPECT_EQ(strA, strB);
}

TEST(PeResources, RefusesWhatIsNotAnImageItCanChange)
{
    std::string strPe = PlainStub();
    std::string strBadSig = strPe;
    // PE_OFFSET is where the signature sits, and changing its second byte spoils it.
    strBadSig[PE_OFFSET + 1] = 'X';
    std::string strFarHeader = strPe.substr(0, 0x100);
    // The header offset at 0x3C points far beyond the 0x100 bytes kept.
    Put32(strFarHeader, 0x3C, 0x7FFFFFF0);
    std::string strSigned = strPe;
    // A nonzero certificate table, data directory 4, marks an Authenticode-signed file, which the
    // writer refuses to change.
    Put32(strSigned, OPT_OFFSET + 96 + 4 * 8, 0x800);
    Put32(strSigned, OPT_OFFSET + 96 + 4 * 8 + 4, 0x100);
    // Cut to 0x500 bytes, so a section's raw data runs past the end.
    std::string strCutSection = strPe.substr(0, 0x500);
    // Five section headers end exactly where the first section's data starts.
    std::string strNoRoom = BuildImage({{".text", 0x1000, "a"}, {".data", 0x2000, "b"}, {".rdata", 0x3000, "c"},
                                        {".idata", 0x4000, "d"}, {".reloc", 0x5000, "e"}},
                                       0, 0, 0x200);
    // bFailsOnBuild marks the one image that loads: with a 0x200 file alignment its five headers
    // fill the header space exactly, so only adding a sixth for .rsrc fails.
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszMessage;
        bool bFailsOnBuild;
    } cases[] = {
        {"text file", "just some text, not a program\n", "not a Windows executable (no MZ header)", false},
        {"empty", "", "not a Windows executable (no MZ header)", false},
        {"bad PE signature", strBadSig, "not a Windows executable (no PE header)", false},
        {"header offset past the end", strFarHeader, "not a Windows executable (no PE header)", false},
        {"section data cut off", strCutSection, "runs past the end of the file", false},
        {"signed", strSigned, "Authenticode signature", false},
        {"no room for a section header", strNoRoom, "no room in its headers", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeImage image;
        std::string strError, strOut;
        bool bLoaded = image.LoadBytes(c.strBytes, "stub.exe", strError);
        // Only images that load get a resource and a Build, and that Build must then fail.
        if (bLoaded) {
            image.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(164), "x");
            EXPECT_FALSE(image.Build(strOut, strError));
        }
        EXPECT_EQ(c.bFailsOnBuild, bLoaded);
        // Every error names the file as it was given to LoadBytes.
        EXPECT_NE(std::string::npos, strError.find("stub.exe")) << strError;
        EXPECT_NE(std::string::npos, strError.find(c.pszMessage)) << strError;
    }
}

TEST(PeResources, RefusesDamagedResourceTrees)
{
    // Root with one type entry whose subdirectory is the root itself: a loop.
    std::string strLoop(0x40, '\0');
    // NumberOfIdEntries at +14 is 1. The entry's id 256 sits at +16, and its offset 0x80000000 is
    // a subdirectory at offset 0, which is the root itself.
    Put16(strLoop, 14, 1);
    Put32(strLoop, 16, 256);
    Put32(strLoop, 20, 0x80000000);
    // A data entry whose data lies far outside the image.
    std::string strFar(0x80, '\0');
    // Directories at 0, 0x18 and 0x30 lead through type 256 and id 164 to a language entry. Its
    // offset, 0x48 with the high bit clear, points to a data entry.
    Put16(strFar, 14, 1);
    Put32(strFar, 16, 256);
    Put32(strFar, 20, 0x80000018);
    Put16(strFar, 0x18 + 14, 1);
    Put32(strFar, 0x18 + 16, 164);
    Put32(strFar, 0x18 + 20, 0x80000030);
    Put16(strFar, 0x30 + 14, 1);
    Put32(strFar, 0x30 + 20, 0x48);
    // The data entry's RVA 0x7000000, with size 16, lies far past the image.
    Put32(strFar, 0x48, 0x7000000);
    Put32(strFar, 0x4C, 16);
    for (const std::string& strTree : {strLoop, strFar}) {
        // Each tree becomes the .rsrc at 0x2000 of a minimal image, and loading must fail with the
        // same message for both.
        std::string strStub = BuildImage({{".text", 0x1000, "a"}, {".rsrc", 0x2000, strTree}}, 0x2000,
                                         (uint32_t)strTree.size());
        CPeImage image;
        std::string strError;
        EXPECT_FALSE(image.LoadBytes(strStub, "stub.exe", strError));
        EXPECT_NE(std::string::npos, strError.find("stub.exe: damaged resource directory")) << strError;
    }
}

TEST(PeResources, SaveWritesTheFileAndLoadReadsIt)
{
    // Real files in a temporary folder cover Load and Save, rather than LoadBytes and Build.
    char szDir[] = "/tmp/vantor-pe-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    std::string strStubPath = std::string(szDir) + "/stub.exe", strOutPath = std::string(szDir) + "/Setup.exe";
    FILE* pFile = fopen(strStubPath.c_str(), "wb");
    std::string strStub = PlainStub();
    fwrite(strStub.data(), 1, strStub.size(), pFile);
    fclose(pFile);

    CPeImage image;
    std::string strError;
    ASSERT_TRUE(image.Load(strStubPath, strError)) << strError;
    image.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(164), "package");
    ASSERT_TRUE(image.Save(strOutPath, strError)) << strError;
    CPeImage again;
    ASSERT_TRUE(again.Load(strOutPath, strError)) << strError;
    // Exactly one resource, since the plain stub brings none of its own.
    ASSERT_EQ(1u, again.Resources().size());
    EXPECT_EQ("package", again.Resources()[0].strData);

    // Loading a file that does not exist must fail, and the error must name the file.
    EXPECT_FALSE(again.Load(std::string(szDir) + "/missing.exe", strError));
    EXPECT_NE(std::string::npos, strError.find("missing.exe")) << strError;
    remove(strStubPath.c_str());
    remove(strOutPath.c_str());
    rmdir(szDir);
}

}  // namespace
