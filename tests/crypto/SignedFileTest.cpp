// ReadSignedFile on language files signed by the host packager with the build's
// development key.
#include <gtest/gtest.h>

#include <random>

#include "crypto/ByteOrder.h"
#include "crypto/PublicKey.h"
#include "crypto/SignedFile.h"
#include "tests/common/TempDir.h"
#include "tests/crypto/WinTestFiles.h"

namespace {

const wchar_t* const NAME = L"InstallConfig_EN.ini";

class SignedFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        _strGood = ReadBytes(Fixture(NAME));
        _strPlain = ReadBytes(HostPath(VANTOR_CRYPTO_SAMPLE));
        ASSERT_FALSE(_strGood.empty());
        ASSERT_FALSE(_strPlain.empty());
        _u4Body = LoadLe32((const uint8_t*)_strGood.data() + 52);
        ASSERT_LT(_strPlain.size(), _u4Body) << "the sample needs filler bytes";
    }

    // Writes bytes under a name in the test's folder and reads them back with the reader.
    SignedStatus Check(const std::string& strBytes, const wchar_t* pszName = NAME)
    {
        std::wstring strPath = _dir / pszName;
        EXPECT_TRUE(WriteBytes(strPath, strBytes));
        uint32_t u4Length = 0;
        SignedStatus status = SIGNED_UNREADABLE;
        int nResult = ReadSignedFileStatus(strPath.c_str(), nullptr, &u4Length, &status);
        EXPECT_EQ(nResult, status == SIGNED_OK ? 1 : 0);
        EXPECT_EQ(nResult, ReadSignedFile(strPath.c_str(), nullptr, &u4Length));
        return status;
    }

    std::string Changed(size_t nOffset, uint8_t u1Xor = 0x01) const
    {
        std::string strBytes = _strGood;
        strBytes[nOffset] ^= u1Xor;
        return strBytes;
    }

    std::string WithWord(size_t nOffset, uint32_t u4Value) const
    {
        std::string strBytes = _strGood;
        StoreLe32((uint8_t*)&strBytes[nOffset], u4Value);
        return strBytes;
    }

    CTempDir _dir;
    std::string _strGood;
    std::string _strPlain;
    uint32_t _u4Body = 0;
};

TEST_F(SignedFileTest, GoodFileLoads)
{
    const std::wstring strPath = Fixture(NAME);
    const uint32_t u4Plain = (uint32_t)_strPlain.size();

    // Null buffer: the size alone, after the full check.
    uint32_t u4Length = 12345;
    EXPECT_EQ(1, ReadSignedFile(strPath.c_str(), nullptr, &u4Length));
    EXPECT_EQ(u4Plain, u4Length);

    // A buffer of exactly that size gets the document.
    std::string strBuffer(u4Plain, '\0');
    u4Length = u4Plain;
    EXPECT_EQ(1, ReadSignedFile(strPath.c_str(), (uint8_t*)&strBuffer[0], &u4Length));
    EXPECT_EQ(u4Plain, u4Length);
    EXPECT_EQ(_strPlain, strBuffer);

    // A larger buffer: nothing is written past the document, not even a terminator.
    std::string strLarge(u4Plain + 16, '#');
    u4Length = (uint32_t)strLarge.size();
    EXPECT_EQ(1, ReadSignedFile(strPath.c_str(), (uint8_t*)&strLarge[0], &u4Length));
    EXPECT_EQ(u4Plain, u4Length);
    EXPECT_EQ(_strPlain, strLarge.substr(0, u4Plain));
    EXPECT_EQ(std::string(16, '#'), strLarge.substr(u4Plain));

    // One byte too small: 0, nothing copied, and the size needed is reported.
    std::string strSmall(u4Plain - 1, '#');
    u4Length = (uint32_t)strSmall.size();
    SignedStatus status = SIGNED_OK;
    EXPECT_EQ(0, ReadSignedFileStatus(strPath.c_str(), (uint8_t*)&strSmall[0], &u4Length, &status));
    EXPECT_EQ(SIGNED_BUFFER_TOO_SMALL, status);
    EXPECT_EQ(u4Plain, u4Length);
    EXPECT_EQ(std::string(u4Plain - 1, '#'), strSmall);

    // A zero capacity with a buffer is too small as well.
    u4Length = 0;
    EXPECT_EQ(0, ReadSignedFile(strPath.c_str(), (uint8_t*)&strSmall[0], &u4Length));
    EXPECT_EQ(u4Plain, u4Length);
}

TEST_F(SignedFileTest, TheNameIsSigned)
{
    EXPECT_EQ(SIGNED_OK, Check(_strGood));  // same name, another folder
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Check(_strGood, L"InstallConfig_CN.ini"));
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Check(_strGood, L"InstallConfig_EN.ini.bak"));

    // The build's copy of the good file under the other name.
    uint32_t u4Length = 0;
    EXPECT_EQ(0, ReadSignedFile(Fixture(L"renamed\\InstallConfig_CN.ini").c_str(), nullptr, &u4Length));
}

TEST_F(SignedFileTest, PathWithoutBackslashIsTheName)
{
    ASSERT_TRUE(WriteBytes(_dir / NAME, _strGood));
    wchar_t szOld[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, szOld);
    ASSERT_TRUE(SetCurrentDirectoryW(_dir.Path().c_str()));
    uint32_t u4Length = 0;
    int nResult = ReadSignedFile(NAME, nullptr, &u4Length);
    SetCurrentDirectoryW(szOld);
    EXPECT_EQ(1, nResult);
    EXPECT_EQ(_strPlain.size(), u4Length);
}

TEST_F(SignedFileTest, ChangedBytes)
{
    const size_t nPlainEnd = 256 + _strPlain.size();
    struct {
        const char* pszWhere;
        size_t nOffset;
        SignedStatus expected;
    } const CASES[] = {
        {"unread word at 0", 0, SIGNED_BAD_SIGNATURE},
        {"key", 8, SIGNED_BAD_SIGNATURE},
        {"key length 16 to 17", 40, SIGNED_BAD_SIGNATURE},
        {"plain length", 48, SIGNED_BAD_SIGNATURE},
        {"time stamp", 60, SIGNED_BAD_SIGNATURE},
        {"zero area", 255, SIGNED_BAD_SIGNATURE},
        {"first document byte", 256, SIGNED_BAD_SIGNATURE},
        {"last document byte", nPlainEnd - 1, SIGNED_BAD_SIGNATURE},
        {"first filler byte", nPlainEnd, SIGNED_OK},
        {"last filler byte", 256 + _u4Body - 1, SIGNED_OK},
        {"signature", 256 + _u4Body + 10, SIGNED_BAD_SIGNATURE},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(c.expected, Check(Changed(c.nOffset))) << c.pszWhere;
}

TEST_F(SignedFileTest, MalformedFiles)
{
    const uint32_t u4Plain = (uint32_t)_strPlain.size();
    struct {
        const char* pszCase;
        std::string strBytes;
        SignedStatus expected;
    } const CASES[] = {
        {"one byte longer", _strGood + "x", SIGNED_BAD_SIZE},
        {"one byte shorter", _strGood.substr(0, _strGood.size() - 1), SIGNED_BAD_SIZE},
        {"header only", _strGood.substr(0, 256), SIGNED_BAD_SIZE},
        {"below the header", _strGood.substr(0, 255), SIGNED_TOO_SHORT},
        {"empty", std::string(), SIGNED_TOO_SHORT},
        {"word at 4 not 0", WithWord(4, 1), SIGNED_BAD_HEADER},
        {"word at 44 not 0", WithWord(44, 0x01000000), SIGNED_BAD_HEADER},
        {"key length 0", WithWord(40, 0), SIGNED_BAD_HEADER},
        {"key length 33", WithWord(40, 33), SIGNED_BAD_HEADER},
        {"key length huge", WithWord(40, 0xFFFFFFFF), SIGNED_BAD_HEADER},
        {"plain length past the body", WithWord(48, _u4Body + 1), SIGNED_BAD_LENGTHS},
        {"plain length wraps", WithWord(48, 0xFFFFFFFF), SIGNED_BAD_LENGTHS},
        {"body length wraps", WithWord(52, 0xFFFFFFFF), SIGNED_BAD_SIZE},
        {"plain length shorter", WithWord(48, u4Plain - 1), SIGNED_BAD_SIGNATURE},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(c.expected, Check(c.strBytes)) << c.pszCase;
}

// Random damage to the header (where the lengths are), the body and the signature
// never crashes the reader, and only a changed filler byte goes unnoticed.
TEST_F(SignedFileTest, RandomDamageIsRefusedWithoutCrashing)
{
    std::mt19937 rng(20261213);
    const uint32_t special[] = {0, 1, 32, 33, 255, 256, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const size_t nFillerStart = 256 + _strPlain.size();
    const size_t nFillerEnd = 256 + _u4Body;
    for (int round = 0; round < 600; ++round) {
        std::string strBytes = _strGood;
        bool bFiller = false;
        switch (rng() % 3) {
        case 0: {  // a 32-bit header field set to an odd value
            size_t nAt = (rng() % 64) * 4;
            uint32_t v = special[rng() % 9];
            for (int i = 0; i < 4; ++i)
                strBytes[nAt + i] = (char)(v >> (8 * i));
            break;
        }
        case 1:  // cut short
            strBytes.resize(rng() % strBytes.size());
            break;
        default: {  // a byte of the body or of the signature changed
            size_t nAt = 256 + rng() % (strBytes.size() - 256);
            strBytes[nAt] ^= (char)(1 + rng() % 255);
            bFiller = nAt >= nFillerStart && nAt < nFillerEnd;
            break;
        }
        }
        if (strBytes == _strGood)
            continue;
        SCOPED_TRACE(round);
        EXPECT_EQ(Check(strBytes) == SIGNED_OK, bFiller);
    }
}

TEST_F(SignedFileTest, ParametersAndMissingFiles)
{
    uint32_t u4Length = 7;
    uint8_t abBuffer[8];
    EXPECT_EQ(0, ReadSignedFile(nullptr, nullptr, &u4Length));
    EXPECT_EQ(0, ReadSignedFile(Fixture(NAME).c_str(), nullptr, nullptr));
    EXPECT_EQ(0, ReadSignedFile(Fixture(NAME).c_str(), abBuffer, nullptr));
    EXPECT_EQ(0, ReadSignedFile((_dir / L"missing.ini").c_str(), nullptr, &u4Length));
    EXPECT_EQ(0, ReadSignedFile(_dir.Path().c_str(), nullptr, &u4Length));  // a folder
    EXPECT_EQ(7u, u4Length);  // untouched by every failure before the checks pass
}

TEST_F(SignedFileTest, OtherKeyIsRefused)
{
    uint32_t u4Length = 0;
    SignedStatus status = SIGNED_OK;
    EXPECT_EQ(0, ReadSignedFileStatus(Fixture(L"other\\InstallConfig_EN.ini").c_str(), nullptr, &u4Length, &status));
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, status);
}

TEST(InstallerPublicKey, IsTheBuildKeyWithoutResource)
{
    std::string strFile = ReadBytes(HostPath(VANTOR_CRYPTO_BUILD_KEY));
    PublicKey expected, actual;
    ASSERT_TRUE(ParsePublicKey((const uint8_t*)strFile.data(), strFile.size(), expected));
    ASSERT_TRUE(GetInstallerPublicKey(actual));
    EXPECT_EQ(expected.u2ModulusLength, actual.u2ModulusLength);
    EXPECT_EQ(0, memcmp(expected.abModulus, actual.abModulus, expected.u2ModulusLength));
    EXPECT_EQ(expected.u4ExponentLength, actual.u4ExponentLength);
}

// The name enters the digest in the system's ANSI code page: a Chinese name signed
// in code page 936 opens where that is the ANSI code page and nowhere else.
TEST(AnsiName, NonAsciiNameInTheAnsiCodePage)
{
    uint32_t u4Length = 0;
    int nResult = ReadSignedFile(Fixture(L"zh\\\u8bed\u8a00.ini").c_str(), nullptr, &u4Length);
    if (GetACP() == 936) {
        EXPECT_EQ(1, nResult);
    } else {
        EXPECT_EQ(0, nResult) << "code page " << GetACP();
    }
}

}  // namespace
