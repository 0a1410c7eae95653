// "vantor-pack installer": the sample product's configuration and language sources
// with a payload of stand-in files and a small stub, read back from the output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "crypto/SignedContainer.h"
#include "tests/pack/FakePe.h"
#include "tests/pack/PackTestFiles.h"
#include "tests/pack/TestKeys.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/PackageReader.h"
#include "tools/pack/PeResources.h"
#include "tools/pack/SetupBuilder.h"

namespace {

// The sample product's folder comes from the VANTOR_SAMPLE_SOURCE macro, so the build must define
// it for this file to compile.
const std::string SAMPLE = VANTOR_SAMPLE_SOURCE;

// Deletes depth-first, because rmdir only succeeds on an empty folder. Failures are ignored, and
// rmdir is still tried when the folder cannot be opened.
void RemoveTree(const std::string& strPath)
{
    if (DIR* d = opendir(strPath.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            struct stat st;
            std::string c = strPath + "/" + n;
            // lstat does not follow links, so a link to a folder is unlinked rather than descended
            // into.
            if (lstat(c.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(c);
            else
                unlink(c.c_str());
        }
        closedir(d);
    }
    rmdir(strPath.c_str());
}

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

class InstallerCommand : public ::testing::Test {
protected:
    // Generates two 1024-bit key pairs once for the whole suite. Pair "a" is what every test signs
    // with, and pair "b" exists only to supply a mismatched public key.
    static void SetUpTestSuite()
    {
        char szDir[] = "/tmp/vantor-keys-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        s_strKeys = szDir;
        std::string strError;
        // A failed ASSERT here only returns from this static function, so the later tests then run
        // with missing key files.
        ASSERT_TRUE(GenerateKeyFiles(s_strKeys + "/a", 1024, strError)) << strError;
        ASSERT_TRUE(GenerateKeyFiles(s_strKeys + "/b", 1024, strError)) << strError;
    }
    static void TearDownTestSuite() { RemoveTree(s_strKeys); }

    // Each test gets its own temporary folder with the payload and stub written by
    // WriteStandInSources. The configuration and language sources are read from the sample
    // product, and the output goes under out/.
    void SetUp() override
    {
        char szDir[] = "/tmp/vantor-installer-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        _strDir = szDir;
        WriteStandInSources(_strDir);

        _sources.strStubPath = _strDir + "/stub.exe";
        _sources.strPayloadDir = _strDir + "/payload";
        _sources.strConfigPath = SAMPLE + "/InstallConfig.xml";
        _sources.strLanguages[SETUP_LANG_CN] = SAMPLE + "/lang/InstallConfig_CN.xml";
        _sources.strLanguages[SETUP_LANG_TC] = SAMPLE + "/lang/InstallConfig_TC.xml";
        _sources.strLanguages[SETUP_LANG_EN] = SAMPLE + "/lang/InstallConfig_EN.xml";
        _sources.strPrivateKeyPath = s_strKeys + "/a/private.key";
        _sources.strPublicKeyPath = s_strKeys + "/a/public.key";
        _sources.strOutPath = _strDir + "/out/Setup.exe";
    }
    void TearDown() override { RemoveTree(_strDir); }

    // The config file of a test, written into its folder.
    std::string Config(const std::string& strText)
    {
        std::string strPath = _strDir + "/InstallConfig.xml";
        WriteFile(strPath, strText);
        return strPath;
    }

    // Builds and expects a refusal whose message holds every part; nothing is left behind.
    void ExpectRefused(const std::vector<std::string>& parts)
    {
        std::vector<std::string> warnings;
        std::string strError;
        EXPECT_FALSE(BuildSetup(_sources, warnings, strError));
        for (const std::string& strPart : parts)
            EXPECT_TRUE(Contains(strError, strPart)) << "message: " << strError << "\nlacks: " << strPart;
        // Checks that the out folder holds nothing, so that neither a partial Setup.exe nor the
        // builder's work folder survives a failed build.
        EXPECT_TRUE(List(_strDir + "/out").empty()) << "no output and no work folder after a refusal";
    }

    // Shared by all tests and set once in SetUpTestSuite, so it needs the out-of-class definition
    // that follows the class.
    static std::string s_strKeys;
    std::string _strDir;
    SetupSources _sources;
};
std::string InstallerCommand::s_strKeys;

TEST_F(InstallerCommand, MakesSetupFromTheSampleProduct)
{
    std::vector<std::string> warnings;
    std::string strError;
    ASSERT_TRUE(BuildSetup(_sources, warnings, strError)) << strError;
    // gtest evaluates the streamed message only on failure, so front() is called only when
    // warnings is not empty.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // Listing exactly Setup.exe proves both that the output exists and that the builder removed
    // its work folder.
    EXPECT_EQ(std::vector<std::string>{"Setup.exe"}, List(_strDir + "/out")) << "the work folder is removed";

    CPeImage setup;
    ASSERT_TRUE(setup.Load(_sources.strOutPath, strError)) << strError;
    // Resource type 256 holds the installer's data: id 165 must be the public key file byte for
    // byte, and id 164 the package.
    const PeResource* pKey = setup.Find(PeResourceKey::Id(256), PeResourceKey::Id(165));
    const PeResource* pPackage = setup.Find(PeResourceKey::Id(256), PeResourceKey::Id(164));
    ASSERT_TRUE(pKey && pPackage);
    EXPECT_EQ(ReadFile(_sources.strPublicKeyPath), pKey->strData);

    std::string strPackagePath = _strDir + "/CombineFile.combine";
    // The package is written to disk because ReadPackageList reads from a path. Each entry's
    // offset and size index into the same bytes.
    WriteFile(strPackagePath, pPackage->strData);
    std::vector<PackageEntry> entries;
    ASSERT_TRUE(ReadPackageList(strPackagePath, entries, strError)) << strError;
    std::map<std::string, std::string> contents;
    for (const PackageEntry& e : entries)
        contents[e.strPath] = pPackage->strData.substr(e.u4Offset, e.u4Size);
    // The map keeps one value per path, so a count smaller than the entry list means a path was
    // listed twice.
    ASSERT_EQ(entries.size(), contents.size()) << "an entry is listed twice";
    std::set<std::string> expected = {"\\PackageFiles\\InstallConfig.xml", "\\PackageFiles\\InstallConfig_CN.ini",
                                      "\\PackageFiles\\InstallConfig_TC.ini", "\\PackageFiles\\InstallConfig_EN.ini"};
    // Payload paths are rebuilt with backslashes under the product's folder. operator[] yields an
    // empty string for a path that is absent, so the content check also catches missing entries.
    for (const char* pszFile : PAYLOAD_FILES) {
        std::string strPath = std::string("\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\") + pszFile;
        std::replace(strPath.begin(), strPath.end(), '/', '\\');
        expected.insert(strPath);
        EXPECT_EQ(std::string("stand-in for ") + pszFile, contents[strPath]);
    }
    std::set<std::string> found;
    for (const auto& kv : contents)
        found.insert(kv.first);
    EXPECT_EQ(expected, found);
    EXPECT_EQ(ReadFile(_sources.strConfigPath), contents["\\PackageFiles\\InstallConfig.xml"]);

    // Each language file opens with the carried key under its own name, and only there.
    PublicKey key;
    ASSERT_TRUE(ParsePublicKey((const uint8_t*)pKey->strData.data(), pKey->strData.size(), key));
    const char* const names[] = {"InstallConfig_CN.ini", "InstallConfig_TC.ini", "InstallConfig_EN.ini"};
    for (int i = 0; i < SETUP_LANG_COUNT; ++i) {
        SCOPED_TRACE(names[i]);
        std::string strFile = contents[std::string("\\PackageFiles\\") + names[i]];
        // Opening with the next language's name (CN with TC, TC with EN, EN with CN) must fail,
        // which shows the name is bound into each signature.
        std::string strOther = names[(i + 1) % SETUP_LANG_COUNT];
        uint32_t u4Plain = 0;
        // OpenSignedContainer takes a writable buffer, so the failing attempt works on a copy and
        // leaves strFile intact for the real open.
        std::string strCopy = strFile;
        EXPECT_EQ(SIGNED_BAD_SIGNATURE, OpenSignedContainer((uint8_t*)&strCopy[0], strCopy.size(),
                                                            (const uint8_t*)strOther.data(),
                                                            (uint32_t)strOther.size(), key, u4Plain));
        ASSERT_EQ(SIGNED_OK, OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(), (const uint8_t*)names[i],
                                                 (uint32_t)strlen(names[i]), key, u4Plain));
        // After a successful open, the plain text starts at SIGNED_HEADER_SIZE and is u4Plain
        // bytes long. It must equal the language source.
        EXPECT_EQ(ReadFile(_sources.strLanguages[i]), strFile.substr(SIGNED_HEADER_SIZE, u4Plain));
    }
}

// The uninstaller Setup.exe carries is the stub with a package of only the
// configuration, the logo, the icon and the language files (the same bytes as in
// Setup.exe's package; the splash belongs to the installation's language dialog), the same public key and the marker: a product of several MB leaves it
// hardly bigger than the stub.
TEST_F(InstallerCommand, CarriesAnUninstallerWithoutThePayload)
{
    // Five MB of pseudo-random bytes from a fixed seed, so every run packs the same large file.
    const size_t PAYLOAD_SIZE = 5 * 1024 * 1024;
    std::string strBig(PAYLOAD_SIZE, '\0');
    srand(7);
    for (char& c : strBig)
        c = (char)(rand() & 0xFF);
    WriteFile(_strDir + "/payload/" + PRODUCT + "/QuillAssist.exe", strBig);
    std::vector<std::string> warnings;
    std::string strError;
    ASSERT_TRUE(BuildSetup(_sources, warnings, strError)) << strError;

    CPeImage setup;
    ASSERT_TRUE(setup.Load(_sources.strOutPath, strError)) << strError;
    const PeResourceKey type = PeResourceKey::Id(256);
    const PeResource* pUninstaller = setup.Find(type, PeResourceKey::Id(167));
    ASSERT_NE(nullptr, pUninstaller) << "Setup.exe carries no uninstaller";
    // Id 166 is the uninstaller marker. It must appear only inside the carried uninstaller, never
    // on Setup.exe itself.
    EXPECT_EQ(nullptr, setup.Find(type, PeResourceKey::Id(166))) << "Setup.exe is marked as an uninstaller";
    // Setup.exe must be bigger than the payload, while the uninstaller must stay under the stub
    // plus 1 MB, which it could not do if it held the payload.
    EXPECT_GT(ReadFile(_sources.strOutPath).size(), PAYLOAD_SIZE);
    const size_t nStub = ReadFile(_sources.strStubPath).size();
    EXPECT_LT(pUninstaller->strData.size(), nStub + 1024 * 1024) << "the uninstaller carries the payload";

    CPeImage uninstaller;
    // The uninstaller is parsed from memory. It must carry its own marker, the same public key and
    // a package, but no uninstaller of its own at id 167.
    ASSERT_TRUE(uninstaller.LoadBytes(pUninstaller->strData, "the uninstaller", strError)) << strError;
    const PeResource* pMarker = uninstaller.Find(type, PeResourceKey::Id(166));
    const PeResource* pKey = uninstaller.Find(type, PeResourceKey::Id(165));
    const PeResource* pPackage = uninstaller.Find(type, PeResourceKey::Id(164));
    ASSERT_TRUE(pMarker && pKey && pPackage);
    EXPECT_FALSE(pMarker->strData.empty());
    EXPECT_EQ(ReadFile(_sources.strPublicKeyPath), pKey->strData);
    EXPECT_EQ(nullptr, uninstaller.Find(type, PeResourceKey::Id(167))) << "an uninstaller inside the uninstaller";

    // The entries of both packages, by path.
    auto contents = [&](const PeResource* pResource) {
        std::map<std::string, std::string> files;
        std::vector<PackageEntry> entries;
        EXPECT_TRUE(ReadPackageListOf(pResource->strData, "a package", entries, strError)) << strError;
        for (const PackageEntry& e : entries)
            files[e.strPath] = pResource->strData.substr(e.u4Offset, e.u4Size);
        return files;
    };
    std::map<std::string, std::string> small = contents(pPackage);
    std::map<std::string, std::string> full = contents(setup.Find(type, PeResourceKey::Id(164)));
    const std::string strRes = "\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\";
    const std::set<std::string> expected = {"\\PackageFiles\\InstallConfig.xml",   "\\PackageFiles\\InstallConfig_CN.ini",
                                            "\\PackageFiles\\InstallConfig_TC.ini", "\\PackageFiles\\InstallConfig_EN.ini",
                                            strRes + "Logo.png",                   strRes + "ManagerTool.ico"};
    std::set<std::string> found;
    for (const auto& kv : small) {
        found.insert(kv.first);
        // Each file of the small package must exist in Setup.exe's package with identical bytes.
        EXPECT_TRUE(full.count(kv.first) && full[kv.first] == kv.second) << kv.first << " differs from Setup.exe's";
    }
    EXPECT_EQ(expected, found);
    // The full package must keep the large executable unchanged, even though the small one leaves
    // it out.
    EXPECT_TRUE(strBig == full["\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillAssist.exe"]);
}

// A stub whose sections sit at 512-byte steps in the file still makes a working
// Setup.exe, but its package cannot be mapped by the loader: the packer says so.
TEST_F(InstallerCommand, WarnsAboutAStubWhosePackageCannotBeMapped)
{
    // PlainStub has a file alignment of 0x200. The build succeeds, and the single warning must
    // name the stub's path and suggest a file alignment of 0x1000.
    WriteFile(_sources.strStubPath, fakepe::PlainStub());
    std::vector<std::string> warnings;
    std::string strError;
    ASSERT_TRUE(BuildSetup(_sources, warnings, strError)) << strError;
    ASSERT_EQ(1u, warnings.size());
    EXPECT_TRUE(Contains(warnings[0], _sources.strStubPath + " has a file alignment of 0x200")) << warnings[0];
    EXPECT_TRUE(Contains(warnings[0], "--file-alignment 0x1000")) << warnings[0];
}

TEST_F(InstallerCommand, RefusesAConfigurationNamingAnEntryThePayloadLacks)
{
    // Removing one payload file that the sample configuration lists must give an error naming the
    // configuration node and the expected path on disk.
    unlink((_strDir + "/payload/" + PRODUCT + "/DataCollector.dll").c_str());
    ExpectRefused({"config/install/files/file[2] names "
                   "\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\DataCollector.dll\", which the payload lacks",
                   "expected " + _strDir + "/payload/ProgramFiles(x86)/QuillAssist/DataCollector.dll"});
}

TEST_F(InstallerCommand, RefusesAConfigurationTheInstallerCouldNotUse)
{
    std::string strConfig = ReadFile(SAMPLE + "/InstallConfig.xml");
    // Replaces the first occurrence of strFrom in the sample configuration. When it is absent, the
    // expectation fails and the text is returned unchanged, so that case's refusal check fails
    // too.
    auto edited = [&](const std::string& strFrom, const std::string& strTo) {
        std::string s = strConfig;
        size_t n = s.find(strFrom);
        EXPECT_NE(std::string::npos, n) << strFrom;
        return n == std::string::npos ? s : s.replace(n, strFrom.size(), strTo);
    };
    const std::string strSplashSrc = "src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\Splash.bmp\"";
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strMessage;
    } cases[] = {
        {"splash missing", edited("<splash ", "<splashy "), "config/global/img/splash is missing"},
        {"file without dest", edited("dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillConfig.bin\"", ""),
         "config/install/files/file[4] has no dest attribute"},
        {"splash not in the payload", edited(strSplashSrc, "src=\"\\PackageFiles\\Splash.bmp\""),
         "config/global/img/splash names \"\\PackageFiles\\Splash.bmp\", which the payload lacks"},
        {"picture outside PackageFiles", edited(strSplashSrc, "src=\"\\Splash.bmp\""),
         "the payload's files are under \"\\PackageFiles\\\""},
        {"relative language src", edited("src=\"\\PackageFiles\\InstallConfig_TC.ini\"", "src=\"InstallConfig_TC.ini\""),
         "\"InstallConfig_TC.ini\" is not a package path"},
        {"language src on a payload file",
         edited("src=\"\\PackageFiles\\InstallConfig_TC.ini\"",
                "src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillConfig.bin\""),
         "the payload already has \"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillConfig.bin\""},
        {"broken XML", edited("</files>", "</file>"), "InstallConfig.xml: "},
        {"empty file", "", "InstallConfig.xml: "},
    };
    // Each case writes its own configuration into the test folder. ExpectRefused then also checks
    // that the previous failed build left nothing in out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        _sources.strConfigPath = Config(c.strText);
        ExpectRefused({c.strMessage});
    }
}

TEST_F(InstallerCommand, RefusesAPublicKeyOfAnotherKeyPair)
{
    // This pairs public key "b" with private key "a", which the builder must detect.
    _sources.strPublicKeyPath = s_strKeys + "/b/public.key";
    ExpectRefused({"does not belong to the private key"});
}

// Regression: a signing key with exponent 3 was taken, and its public half went into
// Setup.exe, whose language files anyone could then forge.
TEST_F(InstallerCommand, RefusesAKeyWithASmallPublicExponent)
{
    _sources.strPrivateKeyPath = _strDir + "/small.key";
    // With the public key path cleared, the exponent-3 private key file is the only key input, and
    // the refusal must name that file and the exponent.
    _sources.strPublicKeyPath.clear();
    ASSERT_TRUE(WriteRsaKeyFile(_sources.strPrivateKeyPath, 3));
    ExpectRefused({"small.key", "public exponent is 3"});
}

// Regression: language documents that the installer refuses to load were signed into Setup.exe.
TEST_F(InstallerCommand, RefusesALanguageDocumentTheInstallerWouldNotRead)
{
    const std::string strBody = "<config><UIStringTable><IDS_OK>OK</IDS_OK></UIStringTable></config>";
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strMessage;
    } cases[] = {
        {"no declaration", strBody, "must begin with its XML declaration"},
        {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + strBody, "\"Shift_JIS\""},
        {"UTF-16", std::string("\xff\xfe<\0?\0x\0m\0l\0", 12), "cannot parse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Only the Traditional Chinese source is replaced, and every message must start with its
        // path.
        _sources.strLanguages[SETUP_LANG_TC] = _strDir + "/TC.xml";
        WriteFile(_sources.strLanguages[SETUP_LANG_TC], c.strText);
        ExpectRefused({_strDir + "/TC.xml: ", c.strMessage});
    }
}

TEST_F(InstallerCommand, RefusesAStubThatIsNotAProgram)
{
    // A shell script is written as the stub, and the refusal must name stub.exe.
    WriteFile(_sources.strStubPath, "#!/bin/sh\necho not a program\n");
    ExpectRefused({"stub.exe is not a Windows executable"});
}

// The same inputs give the same entries at the same places, and the same bytes.
TEST_F(InstallerCommand, SameInputsGiveTheSameEntries)
{
    std::vector<std::string> warnings;
    std::string strError;
    ASSERT_TRUE(BuildSetup(_sources, warnings, strError)) << strError;
    std::string strFirst = ReadFile(_sources.strOutPath);
    // The second build writes to the same output path, so strFirst holds the only copy of the
    // first result.
    ASSERT_TRUE(BuildSetup(_sources, warnings, strError)) << strError;
    std::string strSecond = ReadFile(_sources.strOutPath);
    ASSERT_EQ(strFirst.size(), strSecond.size());

    std::vector<PackageEntry> entries[2];
    CPeImage images[2];
    for (int i = 0; i < 2; ++i) {
        // Entry paths and offsets are compared before the whole images, so a difference is
        // reported at the entry where it occurs.
        ASSERT_TRUE(images[i].LoadBytes(i ? strSecond : strFirst, "Setup.exe", strError));
        WriteFile(_strDir + "/p", images[i].Find(PeResourceKey::Id(256), PeResourceKey::Id(164))->strData);
        ASSERT_TRUE(ReadPackageList(_strDir + "/p", entries[i], strError));
    }
    ASSERT_EQ(entries[0].size(), entries[1].size());
    for (size_t i = 0; i < entries[0].size(); ++i) {
        EXPECT_EQ(entries[0][i].strPath, entries[1][i].strPath);
        EXPECT_EQ(entries[0][i].u4Offset, entries[1][i].u4Offset);
    }
    EXPECT_TRUE(strFirst == strSecond) << "the two images differ";
}

TEST(LanguageSource, SampleSourcesHaveEveryKeyAndProperty)
{
    // Each sample language source must pass the check with no error and no warning.
    for (const char* pszName : {"CN", "TC", "EN"}) {
        std::vector<std::string> warnings;
        std::string strError;
        EXPECT_TRUE(CheckLanguageSource(SAMPLE + "/lang/InstallConfig_" + pszName + ".xml", warnings, strError))
            << strError;
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // The Simplified Chinese source is gb2312 (no UTF-8 sequence in it), the others UTF-8.
    std::string strCn = ReadFile(SAMPLE + "/lang/InstallConfig_CN.xml");
    EXPECT_TRUE(Contains(strCn, "encoding=\"gb2312\""));
    // A byte sequence in the gb2312 source checks that the file was kept in that encoding.
    EXPECT_TRUE(Contains(strCn, "\xC8\xB7\xB6\xA8")) << "IDS_OK in gb2312";
}

TEST(LanguageSource, ReportsWhatTheInstallerWouldMiss)
{
    char szPath[] = "/tmp/vantor-lang-XXXXXX";
    // One temporary file is reused for every case and overwritten each time. It is unlinked at the
    // end, though not if the ASSERT above fails.
    int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        const char* pszText;
        bool bOk;
        // Cases with bOk false must fail with this text in the error. Cases with bOk true must
        // pass with it among the warnings, which is why both are joined before the search.
        std::string strExpected;  // in the error, or in the warnings
    } cases[] = {
        {"<config><UIStringTable/></config>", false, "must begin with its XML declaration"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><table/>", false, "config is missing"},
        {"<?xml version=\"1.0\"?><config><Const><Splash>1</Splash></Const></config>", false,
         "Const/Splash is \"1\", not 0x followed by eight hexadecimal digits"},
        {"<?xml version=\"1.0\"?><config><UIStringTable><IDS_OK>OK</IDS_OK></UIStringTable></config>", true,
         "UIStringTable/IDS_CANCEL is missing"},
        {"<?xml version=\"1.0\"?><config><UIStringTable><IDS_OK>$(Name) OK</IDS_OK></UIStringTable></config>", true,
         "UIStringTable/IDS_OK refers to the missing property Name"},
        {"<?xml version=\"1.0\"?><config><UIStringTable><IDS_OK>$(Name OK</IDS_OK></UIStringTable></config>", true,
         "UIStringTable/IDS_OK has \"$(\" without \")\""},
        {"<?xml version=\"1.0\"?><config><PathTable/></config>", true, "PathTable/SplashImagePath is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        WriteFile(szPath, c.pszText);
        std::vector<std::string> warnings;
        std::string strError;
        EXPECT_EQ(c.bOk, CheckLanguageSource(szPath, warnings, strError)) << strError;
        std::string strAll = strError;
        for (const std::string& w : warnings)
            strAll += "\n" + w;
        EXPECT_TRUE(Contains(strAll, c.strExpected)) << strAll;
    }
    unlink(szPath);
}

}  // namespace
