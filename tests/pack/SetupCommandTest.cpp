// "vantor-pack installer" as separate runs of the command: the same inputs give the
// same Setup.exe byte for byte, and --sign-cert/--sign-key give one that
// osslsigncode verifies and that fails verification once a byte of it changes.
// The Authenticode certificate is made here with the openssl command, never committed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "crypto/ByteOrder.h"
#include "crypto/PublicKey.h"
#include "crypto/SignedContainer.h"
#include "tests/pack/FakePe.h"
#include "tests/pack/PackTestFiles.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/PackageReader.h"
#include "tools/pack/PeResources.h"

namespace {

// Path of the vantor-pack executable; each run goes through Pack, which quotes it for the shell.
const std::string PACK = VANTOR_PACK_EXE;
const std::string SAMPLE = VANTOR_SAMPLE_SOURCE;
const char* const LANGUAGE_FILES[] = {"InstallConfig_CN.ini", "InstallConfig_TC.ini", "InstallConfig_EN.ini"};
// The number of 100-nanosecond intervals from 1601-01-01 to 1970-01-01. A language file's time
// stamp is this value plus the seconds times 10000000.
const uint64_t FILETIME_1970 = 116444736000000000ULL;

// More than a second, so anything that wrote the clock's seconds would differ.
void SleepPastASecond()
{
    // 1.1 seconds, so two runs always fall in different seconds.
    usleep(1100 * 1000);
}

// The language containers inside a Setup.exe, by file name.
std::map<std::string, std::string> LanguageFiles(const std::string& strSetup, const std::string& strScratch)
{
    std::map<std::string, std::string> files;
    CPeImage image;
    std::string strError;
    EXPECT_TRUE(image.LoadBytes(strSetup, "Setup.exe", strError)) << strError;
    // The package sits in resource 164 of type 256. Without it the test fails and returns an empty
    // map.
    const PeResource* pPackage = image.Find(PeResourceKey::Id(256), PeResourceKey::Id(164));
    if (!pPackage) {
        ADD_FAILURE() << "no package resource";
        return files;
    }
    // ReadPackageList reads from a path, so the resource's bytes go to a scratch file first. Each
    // entry's offset and size then index into the same bytes in memory.
    WriteFile(strScratch, pPackage->strData);
    std::vector<PackageEntry> entries;
    EXPECT_TRUE(ReadPackageList(strScratch, entries, strError)) << strError;
    for (const PackageEntry& e : entries) {
        for (const char* pszName : LANGUAGE_FILES) {
            // Only the three names in LANGUAGE_FILES, under \PackageFiles\, are taken; any other
            // entry is skipped.
            if (e.strPath == std::string("\\PackageFiles\\") + pszName)
                files[pszName] = pPackage->strData.substr(e.u4Offset, e.u4Size);
        }
    }
    // A missing or repeated name leaves fewer than three keys, which fails here.
    EXPECT_EQ(3u, files.size());
    return files;
}

// The uninstaller a Setup.exe carries (resource 167 of type 256); empty when none.
std::string Uninstaller(const std::string& strSetup)
{
    CPeImage image;
    std::string strError;
    // Unlike LanguageFiles, this reads the file from disk.
    EXPECT_TRUE(image.LoadForReading(strSetup, "Setup.exe", strError)) << strError;
    const PeResource* pUninstaller = image.Find(PeResourceKey::Id(256), PeResourceKey::Id(167));
    return pUninstaller ? pUninstaller->strData : std::string();
}

// The image with its PE checksum and its certificate-table entry cleared: what
// Authenticode signing changes in the part of the file that was there before.
std::string WithoutSignatureFields(std::string strImage)
{
    // e_lfanew at 0x3C gives the PE signature; 4 signature bytes plus the 20-byte COFF header
    // reach the optional header. Offset 64 there is CheckSum. Offset 96 plus 8 times 4 is data
    // directory entry 4, the certificate table, in the PE32 layout. For e_lfanew 0x80 that gives
    // 0xD8 and 0x118.
    uint32_t u4Opt = fakepe::Get32(strImage, 0x3C) + 24;
    fakepe::Put32(strImage, u4Opt + 64, 0);
    fakepe::Put32(strImage, u4Opt + 96 + 4 * 8, 0);
    fakepe::Put32(strImage, u4Opt + 96 + 4 * 8 + 4, 0);
    return strImage;
}

class SetupCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char szDir[] = "/tmp/vantor-setupcmd-keys-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        s_strKeys = szDir;
        std::string strError;
        // One language key pair in keys/lang, shared by every test in the suite. Pack signs with
        // private.key and OpenLanguageFiles checks with public.key.
        ASSERT_TRUE(GenerateKeyFiles(s_strKeys + "/lang", 1024, strError)) << strError;
        // A throwaway self-signed code-signing certificate, and a key that is not its own.
        ASSERT_EQ(0, Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Vantor test signer' "
                           "-keyout '" + s_strKeys + "/sign.key' -out '" + s_strKeys + "/sign.crt' 2>/dev/null"));
        // other.key is a valid RSA key unrelated to sign.crt. The refusal cases use it both as a
        // mismatched key and as a certificate that does not parse.
        ASSERT_EQ(0, Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + s_strKeys +
                           "/other.key' 2>/dev/null"));
    }
    static void TearDownTestSuite() { Shell("rm -rf '" + s_strKeys + "'"); }

    void SetUp() override
    {
        char szDir[] = "/tmp/vantor-setupcmd-XXXXXX";
        // Each test gets its own folder, so outputs, stderr and logs never carry over between
        // tests.
        ASSERT_NE(nullptr, mkdtemp(szDir));
        _strDir = szDir;
        // Pack reads stub.exe and the payload folder from this folder.
        WriteStandInSources(_strDir);
    }
    void TearDown() override { Shell("rm -rf '" + _strDir + "'"); }

    // Runs "vantor-pack installer" on the sample's sources into strOut; the exit code.
    // SOURCE_DATE_EPOCH is unset unless strEnv sets it.
    int Pack(const std::string& strOut, const std::string& strArgs = "", const std::string& strEnv = "")
    {
        // env -u drops an inherited SOURCE_DATE_EPOCH before strEnv's assignments apply, so each
        // case controls it alone. stdout is discarded, and stderr goes to a file read back into
        // _strStderr.
        std::string strCommand =
            "env -u SOURCE_DATE_EPOCH " + strEnv + " '" + PACK + "' installer --stub '" + _strDir +
            "/stub.exe' --payload '" + _strDir + "/payload' --config '" + SAMPLE + "/InstallConfig.xml'" +
            " --lang-cn '" + SAMPLE + "/lang/InstallConfig_CN.xml' --lang-tc '" + SAMPLE +
            "/lang/InstallConfig_TC.xml' --lang-en '" + SAMPLE + "/lang/InstallConfig_EN.xml' --key '" + s_strKeys +
            "/lang/private.key' -o '" + strOut + "' " + strArgs + " >/dev/null 2>'" + _strDir + "/stderr'";
        // The shell's exit status, zero on success.
        int nResult = Shell(strCommand);
        _strStderr = ReadFile(_strDir + "/stderr");
        return nResult;
    }

    static std::string SignArgs(const std::string& strKey = "sign.key")
    {
        return "--sign-cert '" + s_strKeys + "/sign.crt' --sign-key '" + s_strKeys + "/" + strKey + "'";
    }

    int Verify(const std::string& strSetup)
    {
        // The certificate is self-signed, so it serves as its own CA file. osslsigncode's output
        // goes to verify.log for failure messages.
        return Shell("osslsigncode verify -CAfile '" + s_strKeys + "/sign.crt' -in '" + strSetup + "' >'" + _strDir +
                     "/verify.log' 2>&1");
    }

    // Every language file opens with the signing key under its name; the time stamps.
    std::vector<uint64_t> OpenLanguageFiles(const std::string& strSetup)
    {
        std::string strPublic = ReadFile(s_strKeys + "/lang/public.key");
        PublicKey key;
        EXPECT_TRUE(ParsePublicKey((const uint8_t*)strPublic.data(), strPublic.size(), key));
        std::vector<uint64_t> times;
        for (auto& kv : LanguageFiles(ReadFile(strSetup), _strDir + "/scratch.combine")) {
            uint32_t u4Plain = 0;
            std::string strFile = kv.second;
            // strFile is a copy because OpenSignedContainer takes a writable buffer. The file name
            // is passed as the name the container is signed under.
            EXPECT_EQ(SIGNED_OK, OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(),
                                                     (const uint8_t*)kv.first.data(), (uint32_t)kv.first.size(), key,
                                                     u4Plain))
                << kv.first;
            // The stamp is read from the untouched bytes in kv.second, little-endian. Times come
            // in map order, so by file name.
            times.push_back(LoadLe64((const uint8_t*)kv.second.data() + SIGNED_OFFSET_TIME));
        }
        return times;
    }

    static std::string s_strKeys;
    std::string _strDir;
    std::string _strStderr;
};
// Set in SetUpTestSuite before any test runs, and removed in TearDownTestSuite.
std::string SetupCommand::s_strKeys;

TEST_F(SetupCommand, SameInputsGiveTheSameBytes)
{
    ASSERT_EQ(0, Pack(_strDir + "/out/first.exe")) << _strStderr;
    // Newer modification times on the payload, and a later clock, change nothing.
    SleepPastASecond();
    // A null time sets each payload file's access and modification times to now.
    for (const char* pszFile : PAYLOAD_FILES)
        utimes((_strDir + "/payload/" + PRODUCT + "/" + pszFile).c_str(), nullptr);
    ASSERT_EQ(0, Pack(_strDir + "/out/second.exe")) << _strStderr;
    std::string strFirst = ReadFile(_strDir + "/out/first.exe");
    ASSERT_FALSE(strFirst.empty());
    // The files are compared whole, not by EXPECT_EQ, so a mismatch does not print two binary
    // images.
    EXPECT_TRUE(strFirst == ReadFile(_strDir + "/out/second.exe")) << "two runs differ";
    EXPECT_EQ(std::vector<uint64_t>(3, FILETIME_1970), OpenLanguageFiles(_strDir + "/out/first.exe"))
        << "without SOURCE_DATE_EPOCH the language files carry 1970-01-01";
}

TEST_F(SetupCommand, TimeStampAndKeyFollowTheOptions)
{
    struct Case {
        const char* pszName;
        std::string strEnv;
        std::string strArgs;
        // Worked example: 1700000000 gives 116444736000000000 + 17000000000000000 =
        // 133444736000000000.
        uint64_t u8Seconds;  // the expected time stamp; ~0 for the current time
        bool bSameTwice;
    } const cases[] = {
        {"SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=1700000000", "", 1700000000, true},
        {"empty SOURCE_DATE_EPOCH counts as unset", "SOURCE_DATE_EPOCH=", "", 0, true},
        {"--timestamp before SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=1700000000", "--timestamp 1600000000",
         1600000000, true},
        {"--timestamp now", "", "--timestamp now", ~0ull, false},
        {"--random-key", "", "--random-key", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string strOut[2];
        // before and after are whole seconds around both runs. For a now stamp, the first output's
        // time must lie between them scaled to FILETIME.
        time_t before = time(nullptr);
        for (int i = 0; i < 2; ++i) {
            if (i)
                SleepPastASecond();
            strOut[i] = _strDir + "/out/" + std::to_string(i) + ".exe";
            ASSERT_EQ(0, Pack(strOut[i], c.strArgs, c.strEnv)) << _strStderr;
        }
        time_t after = time(nullptr);
        EXPECT_EQ(c.bSameTwice, ReadFile(strOut[0]) == ReadFile(strOut[1]));
        for (uint64_t u8Time : OpenLanguageFiles(strOut[0])) {
            if (c.u8Seconds != ~0ull) {
                EXPECT_EQ(FILETIME_1970 + c.u8Seconds * 10000000ULL, u8Time);
            } else {
                EXPECT_GE(u8Time, FILETIME_1970 + (uint64_t)before * 10000000ULL);
                EXPECT_LE(u8Time, FILETIME_1970 + (uint64_t)after * 10000000ULL);
            }
        }
        // The second output must also open under the public key; its times are not checked.
        OpenLanguageFiles(strOut[1]);
    }
}

TEST_F(SetupCommand, SignedSetupVerifiesAndIsReproducible)
{
    const std::string strSetup = _strDir + "/out/Setup.exe", strUnsigned = _strDir + "/unsigned.exe";
    ASSERT_EQ(0, Pack(strSetup, SignArgs())) << _strStderr;
    // The output folder holds only Setup.exe, so nothing from signing is left beside it.
    EXPECT_EQ(std::vector<std::string>{"Setup.exe"}, List(_strDir + "/out")) << "the work folder is removed";
    EXPECT_EQ(0, Verify(strSetup)) << ReadFile(_strDir + "/verify.log");
    std::string strSigned = ReadFile(strSetup);

    // The signing time is fixed too; the second run also replaces the existing output.
    SleepPastASecond();
    // Writing over the earlier Setup.exe must succeed and give identical bytes.
    ASSERT_EQ(0, Pack(strSetup, SignArgs())) << _strStderr;
    EXPECT_TRUE(strSigned == ReadFile(strSetup)) << "two signed runs differ";

    // The uninstaller Setup.exe carries is signed too, and verifies on its own.
    const std::string strUninstaller = _strDir + "/uninstaller.exe", strPlainUninstaller = _strDir + "/plain.exe";
    const std::string strSignedUninstaller = Uninstaller(strSigned);
    ASSERT_FALSE(strSignedUninstaller.empty());
    WriteFile(strUninstaller, strSignedUninstaller);
    EXPECT_EQ(0, Verify(strUninstaller)) << ReadFile(_strDir + "/verify.log");

    // Signing adds the signatures and touches nothing else: the signed uninstaller is the
    // unsigned one with its signature, and Setup.exe is the unsigned one carrying the
    // signed uninstaller, with its own signature.
    ASSERT_EQ(0, Pack(strUnsigned)) << _strStderr;
    std::string strPlain = ReadFile(strUnsigned);
    const std::string strPlainUninstallerBytes = Uninstaller(strPlain);
    // Signing appends the certificate table, so the signed uninstaller is longer. Its prefix of
    // the unsigned length must match once the checksum and certificate entry are cleared.
    ASSERT_GT(strSignedUninstaller.size(), strPlainUninstallerBytes.size());
    EXPECT_TRUE(WithoutSignatureFields(strPlainUninstallerBytes) ==
                WithoutSignatureFields(strSignedUninstaller.substr(0, strPlainUninstallerBytes.size())));
    WriteFile(strPlainUninstaller, strPlainUninstallerBytes);
    // The unsigned uninstaller fails verification, so the signature in the signed one is what
    // makes it verify.
    EXPECT_NE(0, Verify(strPlainUninstaller)) << "the uninstaller of an unsigned Setup.exe is unsigned";

    CPeImage image;
    std::string strError, strExpected;
    ASSERT_TRUE(image.LoadBytes(strPlain, "Setup.exe", strError)) << strError;
    // The expected bytes are rebuilt here: the unsigned Setup.exe with resource 167 replaced by
    // the signed uninstaller. The signed Setup.exe must extend those bytes.
    image.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(167), strSignedUninstaller);
    ASSERT_TRUE(image.Build(strExpected, strError)) << strError;
    ASSERT_GT(strSigned.size(), strExpected.size());
    EXPECT_TRUE(WithoutSignatureFields(strExpected) == WithoutSignatureFields(strSigned.substr(0, strExpected.size())));
    EXPECT_NE(0, Verify(strUnsigned)) << "an unsigned file does not verify";
}

TEST_F(SetupCommand, ChangedAfterSigningFailsVerification)
{
    const std::string strSetup = _strDir + "/out/Setup.exe", strChanged = _strDir + "/changed.exe";
    ASSERT_EQ(0, Pack(strSetup, SignArgs())) << _strStderr;
    const std::string strSigned = ReadFile(strSetup);
    struct Case {
        const char* pszName;
        std::string strFind;  // the byte after its first occurrence is flipped
    } const cases[] = {
        {"a payload file in the package", "stand-in for Assist.dll"},
        {"the package's closing text", "This is a file list ."},
        {"the program's code", fakepe::Pattern(0x40, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // All three cases use the same signed file; each changes its own copy.
        size_t nAt = strSigned.find(c.strFind);
        ASSERT_NE(std::string::npos, nAt);
        std::string strBytes = strSigned;
        // Flips the lowest bit of the byte 4 positions past the start of the first match.
        strBytes[nAt + 4] ^= 0x01;
        WriteFile(strChanged, strBytes);
        EXPECT_NE(0, Verify(strChanged)) << ReadFile(_strDir + "/verify.log");
    }
    // Writes back the original bytes, so a verification failure above comes from the flipped byte
    // alone.
    WriteFile(strChanged, strSigned);
    EXPECT_EQ(0, Verify(strChanged)) << "the unchanged copy still verifies";
}

TEST_F(SetupCommand, RefusesWhatCannotBeSignedOrStamped)
{
    struct Case {
        const char* pszName;
        std::string strEnv;
        std::string strArgs;
        const char* pszMessage;
    } const cases[] = {
        {"certificate without key", "", "--sign-cert '" + s_strKeys + "/sign.crt'", "--sign-cert needs --sign-key"},
        {"key without certificate", "", "--sign-key '" + s_strKeys + "/sign.key'", "--sign-key needs --sign-cert"},
        {"osslsigncode missing", "PATH=/nonexistent", SignArgs(), "apt-get install osslsigncode"},
        {"certificate unreadable", "", "--sign-cert '" + _strDir + "/none.crt' --sign-key '" + s_strKeys + "/sign.key'",
         "cannot read the signing certificate"},
        {"key of another certificate", "", SignArgs("other.key"), "Authenticode signing failed: osslsigncode: "},
        {"certificate that is no certificate", "",
         "--sign-cert '" + s_strKeys + "/other.key' --sign-key '" + s_strKeys + "/other.key'",
         "Authenticode signing failed: osslsigncode: "},
        {"malformed --timestamp", "", "--timestamp yesterday", "--timestamp is 'yesterday'"},
        {"negative --timestamp", "", "--timestamp -1", "--timestamp is '-1'"},
        {"--timestamp past the year 9999", "", "--timestamp 253402300800", "at most 253402300799"},
        {"malformed SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=1.5", "", "SOURCE_DATE_EPOCH is '1.5'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_NE(0, Pack(_strDir + "/out/Setup.exe", c.strArgs, c.strEnv));
        // The error must start with the tool's prefix at position 0.
        EXPECT_EQ(0u, _strStderr.find("vantor-pack: ")) << _strStderr;
        // The first newline must be the last character, so the message is exactly one line ending
        // in a newline.
        EXPECT_EQ(_strStderr.size() - 1, _strStderr.find('\n')) << "one line: " << _strStderr;
        EXPECT_NE(std::string::npos, _strStderr.find(c.pszMessage)) << _strStderr;
        // The output folder is empty after every refusal: no Setup.exe and no leftover work
        // folder.
        EXPECT_TRUE(List(_strDir + "/out").empty()) << "no output and no work folder after a refusal";
    }
}

}  // namespace
