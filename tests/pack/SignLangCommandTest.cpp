// "vantor-pack sign-lang" as the command line sees it: a document the installer
// would refuse, or a key that lets anyone forge signatures, gives one line on
// stderr, a non-zero exit and no output file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "crypto/ByteOrder.h"
#include "crypto/PublicKey.h"
#include "crypto/SignedContainer.h"
#include "tests/pack/PackTestFiles.h"
#include "tests/pack/TestKeys.h"
#include "tools/pack/KeyFile.h"

namespace {

const std::string PACK = VANTOR_PACK_EXE;

bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

class SignLangCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char szDir[] = "/tmp/vantor-signlang-keys-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        s_strKeys = szDir;
        std::string strError;
        ASSERT_TRUE(GenerateKeyFiles(s_strKeys, 1024, strError)) << strError;
    }
    static void TearDownTestSuite() { system(("rm -rf '" + s_strKeys + "'").c_str()); }

    void SetUp() override
    {
        char szDir[] = "/tmp/vantor-signlang-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        _strDir = szDir;
    }
    void TearDown() override { system(("rm -rf '" + _strDir + "'").c_str()); }

    // Runs vantor-pack with the arguments (already quoted where needed); the exit code.
    int Run(const std::string& strArgs)
    {
        std::string strCommand = "'" + PACK + "' " + strArgs + " >'" + _strDir + "/stdout' 2>'" + _strDir + "/stderr'";
        int nResult = Shell(strCommand);
        _strStderr = ReadFile(_strDir + "/stderr");
        return nResult;
    }

    int SignLang(const std::string& strDocument, const std::string& strKey, const std::string& strExtra = "")
    {
        WriteFile(_strDir + "/in.xml", strDocument);
        return Run("sign-lang --key '" + strKey + "' '" + _strDir + "/in.xml' -o '" + Out() + "' " + strExtra);
    }

    // As SignLang, with SOURCE_DATE_EPOCH unset unless strEnv sets it.
    int SignLangIn(const std::string& strEnv, const std::string& strDocument, const std::string& strExtra)
    {
        WriteFile(_strDir + "/in.xml", strDocument);
        std::string strCommand = "env -u SOURCE_DATE_EPOCH " + strEnv + " '" + PACK + "' sign-lang --key '" +
                                 DevKey() + "' '" + _strDir + "/in.xml' -o '" + Out() + "' " + strExtra + " 2>'" +
                                 _strDir + "/stderr'";
        int nResult = Shell(strCommand);
        _strStderr = ReadFile(_strDir + "/stderr");
        return nResult;
    }

    std::string Out() const { return _strDir + "/InstallConfig_EN.ini"; }
    static std::string DevKey() { return s_strKeys + "/private.key"; }

    // The document the installer gets from the signed output, through its own check.
    std::string Opened()
    {
        std::string strFile = ReadFile(Out()), strPublic = ReadFile(s_strKeys + "/public.key");
        PublicKey key;
        EXPECT_TRUE(ParsePublicKey((const uint8_t*)strPublic.data(), strPublic.size(), key));
        uint32_t u4Plain = 0;
        const std::string strName = "InstallConfig_EN.ini";
        if (strFile.empty() || OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(), (const uint8_t*)strName.data(),
                                                   (uint32_t)strName.size(), key, u4Plain) != SIGNED_OK)
            return "(does not open)";
        return strFile.substr(SIGNED_HEADER_SIZE, u4Plain);
    }

    // One line on stderr, prefixed with the tool's name, holding strPart.
    void ExpectOneLine(const std::string& strPart)
    {
        EXPECT_EQ(0u, _strStderr.compare(0, 13, "vantor-pack: ")) << _strStderr;
        ASSERT_FALSE(_strStderr.empty());
        EXPECT_EQ(_strStderr.size() - 1, _strStderr.find('\n')) << "more than one line: " << _strStderr;
        EXPECT_NE(std::string::npos, _strStderr.find(strPart)) << _strStderr;
    }

    static std::string s_strKeys;
    std::string _strDir;
    std::string _strStderr;
};
std::string SignLangCommand::s_strKeys;

// n elements inside each other.
std::string Nested(int n)
{
    std::string strText;
    for (int i = 0; i < n; ++i)
        strText += "<e>";
    for (int i = 0; i < n; ++i)
        strText += "</e>";
    return strText;
}

const char BODY[] = "<config><UIStringTable><IDS_OK>OK</IDS_OK></UIStringTable></config>\n";

// Regression: sign-lang signed documents that the installer then refused to load.
TEST_F(SignLangCommand, RefusesWhatTheInstallerWouldNotRead)
{
    struct {
        const char* pszCase;
        std::string strDocument;
        const char* pszMessage;
    } const CASES[] = {
        {"no declaration", BODY, "must begin with its XML declaration"},
        {"comment before the declaration", "<!-- c --><?xml version=\"1.0\" encoding=\"utf-8\"?>" + std::string(BODY),
         "must begin with its XML declaration"},
        {"declared encoding the installer has no code page for",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + std::string(BODY), "\"iso-8859-1\""},
        {"UTF-16 text", std::string("\xff\xfe<\0?\0x\0m\0l\0", 12), "cannot parse"},
        {"broken XML", "<?xml version=\"1.0\" encoding=\"utf-8\"?><config><UIStringTable></config>",
         "cannot parse"},
        {"elements nested deeper than the installer parses",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Nested(257), "deeper than 256"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.pszCase);
        EXPECT_NE(0, SignLang(c.strDocument, DevKey()));
        ExpectOneLine(c.pszMessage);
        EXPECT_FALSE(Exists(Out())) << "nothing is written";
    }
}

TEST_F(SignLangCommand, SignsWhatTheInstallerReads)
{
    const std::string CASES[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + std::string(BODY),
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<config><UIStringTable><IDS_OK>\xc8\xb7\xb6\xa8</IDS_OK>"
        "</UIStringTable></config>",
        "<?xml version=\"1.0\" encoding=\"gbk\"?>" + std::string(BODY),
        "<?xml version=\"1.0\" encoding=\"gb18030\"?>" + std::string(BODY),
        // No encoding: the installer reads it in the system's ANSI code page.
        "<?xml version=\"1.0\"?>" + std::string(BODY),
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(BODY),
    };
    for (const std::string& strDocument : CASES) {
        SCOPED_TRACE(strDocument);
        unlink(Out().c_str());
        EXPECT_EQ(0, SignLang(strDocument, DevKey())) << _strStderr;
        EXPECT_EQ("", _strStderr);
        EXPECT_EQ(strDocument, Opened());
    }
}

TEST_F(SignLangCommand, NoCheckSignsAnyDocument)
{
    // Test fixtures of documents the installer refuses are made this way.
    EXPECT_EQ(0, SignLang(BODY, DevKey(), "--no-check")) << _strStderr;
    EXPECT_EQ(BODY, Opened());
}

// Regression: a key with a small public exponent was taken, and the installer built
// for it accepted language files forged without the private key.
TEST_F(SignLangCommand, RefusesAKeyWithASmallPublicExponent)
{
    const std::string strDocument = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + std::string(BODY);
    for (unsigned long u4Exponent : {3ul, 17ul, 257ul, 65535ul}) {
        SCOPED_TRACE(u4Exponent);
        std::string strKey = _strDir + "/small.key";
        ASSERT_TRUE(WriteRsaKeyFile(strKey, u4Exponent));
        EXPECT_NE(0, SignLang(strDocument, strKey));
        ExpectOneLine("public exponent is " + std::to_string(u4Exponent));
        EXPECT_FALSE(Exists(Out()));
    }
    std::string strKey = _strDir + "/large.key";
    ASSERT_TRUE(WriteRsaKeyFile(strKey, 65539));
    EXPECT_EQ(0, SignLang(strDocument, strKey)) << _strStderr;
}

// The RC4 key and the time stamp follow from the inputs unless asked otherwise, so
// two runs a second apart give the same file; the options change exactly that.
TEST_F(SignLangCommand, SameInputsGiveTheSameFile)
{
    const std::string strDocument = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + std::string(BODY);
    const uint64_t u8Filetime1970 = 116444736000000000ULL;
    struct {
        const char* pszCase;
        const char* pszEnv;
        const char* pszOptions;
        uint64_t u8Seconds;  // the time stamp both runs carry
        bool bSameTwice;
    } const CASES[] = {
        {"defaults", "", "", 0, true},
        {"SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=1700000000", "", 1700000000, true},
        {"--timestamp", "SOURCE_DATE_EPOCH=1700000000", "--timestamp 86400", 86400, true},
        {"--random-key", "", "--random-key", 0, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.pszCase);
        std::string strFiles[2];
        for (int i = 0; i < 2; ++i) {
            if (i)
                usleep(1100 * 1000);
            ASSERT_EQ(0, SignLangIn(c.pszEnv, strDocument, c.pszOptions)) << _strStderr;
            EXPECT_EQ(strDocument, Opened());
            strFiles[i] = ReadFile(Out());
            ASSERT_GT(strFiles[i].size(), (size_t)SIGNED_HEADER_SIZE);
            EXPECT_EQ(u8Filetime1970 + c.u8Seconds * 10000000ULL,
                      LoadLe64((const uint8_t*)strFiles[i].data() + SIGNED_OFFSET_TIME));
        }
        EXPECT_EQ(c.bSameTwice, strFiles[0] == strFiles[1]);
        EXPECT_EQ(c.bSameTwice, strFiles[0].substr(SIGNED_OFFSET_KEY, 16) == strFiles[1].substr(SIGNED_OFFSET_KEY, 16))
            << "the RC4 key";
    }
    // The derived key depends on the document: another one gets another key.
    ASSERT_EQ(0, SignLangIn("", strDocument, "")) << _strStderr;
    std::string strKey = ReadFile(Out()).substr(SIGNED_OFFSET_KEY, 16);
    ASSERT_EQ(0, SignLangIn("", strDocument + " ", "")) << _strStderr;
    EXPECT_NE(strKey, ReadFile(Out()).substr(SIGNED_OFFSET_KEY, 16));
}

}  // namespace
