// The installer's side of two packager checks: language documents (the packager's
// portable check must agree with what the installer's XML layer loads) and public
// keys with a small exponent (refused here as on the host).
#include <gtest/gtest.h>

#include <string.h>

#include <tinyxml.h>

#include "config/LanguageDocument.h"
#include "config/OvXml.h"
#include "config/UIConfig.h"
#include "crypto/ByteOrder.h"
#include "crypto/CryptoResult.h"
#include "crypto/Hash.h"
#include "crypto/PublicKey.h"
#include "crypto/Rc4.h"
#include "crypto/Rsa.h"
#include "crypto/SignedContainer.h"
#include "tests/crypto/WinTestFiles.h"

namespace {

// What CUIConfig::Load asks of a deciphered document: it parses and its encoding
// can be determined (a leading declaration).
bool InstallerLoads(const std::string& strText, OvXmlEncoding& encoding)
{
    OvXmlNode hDocument = nullptr;
    if (OvXmlLoadFromMemory(strText.c_str(), (uint32_t)strText.size() + 1, &hDocument) != 0)
        return false;
    bool bOk = OvXmlGetEncoding(hDocument, &encoding) == 0;
    OvXmlFree(hDocument);
    return bOk;
}

TEST(LanguageDocument, PackagerAndInstallerAgree)
{
    const std::string BODY = "<config><UIStringTable><IDS_OK>OK</IDS_OK></UIStringTable></config>";
    struct {
        const char* pszCase;
        std::string strText;
        LanguageDocumentStatus status;
        OvXmlEncoding encoding;  // as the installer reads it, when it loads
    } const CASES[] = {
        {"utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + BODY, LANGDOC_OK, OvXmlEncodingUtf8},
        {"GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + BODY, LANGDOC_OK, OvXmlEncodingGb2312},
        {"gbk", "<?xml version=\"1.0\" encoding=\"gbk\"?>" + BODY, LANGDOC_OK, OvXmlEncodingGbk},
        {"Gb18030", "<?xml version=\"1.0\" encoding=\"Gb18030\"?>" + BODY, LANGDOC_OK, OvXmlEncodingGb18030},
        {"UTF-8 byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + BODY, LANGDOC_OK,
         OvXmlEncodingUtf8},
        {"no encoding", "<?xml version=\"1.0\"?>" + BODY, LANGDOC_OK, OvXmlEncodingUnknown},
        {"no config", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings/>", LANGDOC_OK, OvXmlEncodingUtf8},
        // Loaded, but read in the ANSI code page rather than the encoding it names.
        {"iso-8859-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + BODY, LANGDOC_UNKNOWN_ENCODING,
         OvXmlEncodingUnknown},
        {"utf-8 with a blank", "<?xml version=\"1.0\" encoding=\"utf-8 \"?>" + BODY, LANGDOC_UNKNOWN_ENCODING,
         OvXmlEncodingUnknown},
        {"no declaration", BODY, LANGDOC_NO_DECLARATION, OvXmlEncodingUnknown},
        {"comment first", "<!-- c --><?xml version=\"1.0\" encoding=\"utf-8\"?>" + BODY, LANGDOC_NO_DECLARATION,
         OvXmlEncodingUnknown},
        {"broken", "<?xml version=\"1.0\" encoding=\"utf-8\"?><config><a></config>", LANGDOC_UNPARSED,
         OvXmlEncodingUnknown},
        {"empty", "", LANGDOC_UNPARSED, OvXmlEncodingUnknown},
        {"UTF-16", std::string("\xff\xfe<\0?\0x\0m\0l\0", 12), LANGDOC_UNPARSED, OvXmlEncodingUnknown},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.pszCase);
        TiXmlDocument document;
        LanguageDocumentStatus status = CheckLanguageDocument(c.strText, document);
        EXPECT_EQ(c.status, status);
        OvXmlEncoding encoding = OvXmlEncoding(42);
        bool bLoads = InstallerLoads(c.strText, encoding);
        EXPECT_EQ(status == LANGDOC_OK || status == LANGDOC_UNKNOWN_ENCODING, bLoads);
        if (bLoads) {
            EXPECT_EQ(c.encoding, encoding);
        }
        if (status != LANGDOC_OK) {
            EXPECT_EQ(std::string::npos, LanguageDocumentMessage(status, document).find('\n'));
        }
    }
}

// The sample, signed by "vantor-pack sign-lang" with its check, loads in the installer.
TEST(LanguageDocument, CheckedAndSignedSampleLoads)
{
    CUIConfig config;
    EXPECT_TRUE(config.Load(Fixture(L"InstallConfig_EN.ini").c_str()));
}

std::string Sha1(const std::string& strData)
{
    HashContext* pHash = nullptr;
    uint8_t abDigest[20] = {0};
    EXPECT_EQ(0u, HashCreate(&pHash, nullptr, HASH_SHA1));
    HashUpdate(pHash, (const uint8_t*)strData.data(), (uint32_t)strData.size());
    HashFinal(pHash, abDigest);
    HashFree(pHash);
    return std::string((const char*)abDigest, 20);
}

// Regression: with exponent 1 the padded block is its own signature, so a key of
// exponent 1 (or 3, by a cube root) let anyone sign language files.
TEST(LowExponent, RefusedOnTheInstallerSide)
{
    std::string strBuildKey = ReadBytes(HostPath(VANTOR_CRYPTO_BUILD_KEY));
    PublicKey buildKey;
    ASSERT_TRUE(ParsePublicKey((const uint8_t*)strBuildKey.data(), strBuildKey.size(), buildKey));
    const std::string strModulus((const char*)buildKey.abModulus, buildKey.u2ModulusLength);
    ASSERT_EQ(128u, strModulus.size());

    for (const std::string& strExponent : {std::string("\x01"), std::string("\x00\x00\x03", 3),
                                           std::string("\x00\xff\xff", 3)}) {
        std::string strFile = strBuildKey.substr(0, 6) + (char)strExponent.size() + '\0' + strModulus + strExponent;
        PublicKey key;
        EXPECT_FALSE(ParsePublicKey((const uint8_t*)strFile.data(), strFile.size(), key)) << strExponent.size();
    }

    // A language file under the build key's modulus with exponent 1: its "signature"
    // is the padded block over its digest, made without any private key.
    const std::string NAME = "InstallConfig_EN.ini";
    const std::string PLAIN = "<?xml version=\"1.0\" encoding=\"utf-8\"?><config/>";
    std::string strHeader(SIGNED_HEADER_SIZE, '\0');
    uint8_t* p = (uint8_t*)&strHeader[0];
    memset(p + SIGNED_OFFSET_KEY, 0x5A, 16);
    StoreLe32(p + SIGNED_OFFSET_KEY_LENGTH, 16);
    StoreLe32(p + SIGNED_OFFSET_PLAIN_LENGTH, (uint32_t)PLAIN.size());
    StoreLe32(p + SIGNED_OFFSET_BODY_LENGTH, (uint32_t)PLAIN.size());
    std::string strDigest = Sha1(NAME + strHeader + PLAIN);
    std::string strBlock = std::string("\x00\x01", 2) + std::string(8, '\xff') + std::string(1, '\0') +
                           std::string(128 - 11 - 20, 'x') + strDigest;
    std::string strBody = PLAIN;
    Rc4State rc4;
    Rc4SetKey(&rc4, p + SIGNED_OFFSET_KEY, 16);
    Rc4Crypt(&rc4, (uint8_t*)&strBody[0], (uint32_t)strBody.size());
    std::string strForged = strHeader + strBody + strBlock;

    PublicKey raw = buildKey;
    raw.u4ExponentLength = 1;
    raw.abExponent[0] = 1;
    EXPECT_EQ(OV_E_INVALID_PARAMETER, RsaVerify(128, raw.abModulus, raw.abExponent, 1,
                                                (const uint8_t*)strDigest.data(), 20,
                                                (const uint8_t*)strBlock.data(), 128));
    uint32_t u4Plain = 0;
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, OpenSignedContainer((uint8_t*)&strForged[0], strForged.size(),
                                                        (const uint8_t*)NAME.data(), (uint32_t)NAME.size(), raw,
                                                        u4Plain));
}

}  // namespace
