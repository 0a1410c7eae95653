// A public exponent below 65537 lets anyone forge a language file: the check leaves
// the bytes between the padding and the digest free, so with e = 3 a number whose
// cube (no reduction needed) starts with the padding and ends with the digest is a
// valid signature. These tests build that forgery without any private key.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/ByteOrder.h"
#include "crypto/CryptoResult.h"
#include "crypto/PublicKey.h"
#include "crypto/Rc4.h"
#include "crypto/Rsa.h"
#include "crypto/SignedContainer.h"
#include "tests/crypto/HostHelpers.h"
#include "tools/pack/KeyFile.h"

namespace {

typedef std::unique_ptr<BIGNUM, decltype(&BN_free)> BigNum;

BigNum NewBn()
{
    return BigNum(BN_new(), &BN_free);
}

BigNum BnOf(const std::string& strBytes)
{
    return BigNum(BN_bin2bn((const unsigned char*)strBytes.data(), (int)strBytes.size(), nullptr), &BN_free);
}

std::string BytesOf(const BIGNUM* p, size_t nLength)
{
    std::string s(nLength, '\0');
    EXPECT_EQ((int)nLength, BN_bn2binpad(p, (unsigned char*)&s[0], (int)nLength));
    return s;
}

// The smallest r with r^3 >= x, by bisection.
BigNum CeilCubeRoot(const BIGNUM* x, BN_CTX* ctx)
{
    BigNum lo = NewBn(), hi = NewBn(), mid = NewBn(), cube = NewBn();
    BN_zero(lo.get());
    BN_lshift(hi.get(), BN_value_one(), BN_num_bits(x) / 3 + 2);  // hi^3 > x
    while (BN_cmp(lo.get(), hi.get()) < 0) {
        BN_add(mid.get(), lo.get(), hi.get());
        BN_rshift1(mid.get(), mid.get());
        BN_sqr(cube.get(), mid.get(), ctx);
        BN_mul(cube.get(), cube.get(), mid.get(), ctx);
        if (BN_cmp(cube.get(), x) >= 0) {
            BN_copy(hi.get(), mid.get());
        } else {
            BN_add(lo.get(), mid.get(), BN_value_one());
        }
    }
    return lo;
}

// The r below 2^nBits with r^3 = d modulo 2^nBits, for odd d: lifted one bit at a
// time, since adding 2^i to an odd r changes its cube in bit i and above only.
BigNum CubeRootModPowerOfTwo(const BIGNUM* d, int nBits, BN_CTX* ctx)
{
    BigNum r = NewBn(), cube = NewBn();
    BN_one(r.get());
    for (int i = 1; i < nBits; ++i) {
        BN_sqr(cube.get(), r.get(), ctx);
        BN_mul(cube.get(), cube.get(), r.get(), ctx);
        if (BN_is_bit_set(cube.get(), i) != BN_is_bit_set(d, i))
            BN_set_bit(r.get(), i);
    }
    return r;
}

// A signature that opens with exponent 3 under any modulus of nLength bytes to
// 00 01, eight FF, 00, then free bytes, then the (odd) digest.
std::string ForgeCubeSignature(const std::string& strDigest, size_t nLength)
{
    EXPECT_TRUE(strDigest.back() & 1);
    BN_CTX* ctx = BN_CTX_new();
    const int nBits = (int)nLength * 8;
    const int nDigestBits = (int)strDigest.size() * 8;

    // Aim at the middle of the numbers that start with the padding, so the free low
    // bits cannot carry into it.
    std::string strPrefix("\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff\x00", 11);
    BigNum target = BnOf(strPrefix), half = NewBn();
    BN_lshift(target.get(), target.get(), nBits - 8 * (int)strPrefix.size());
    BN_lshift(half.get(), BN_value_one(), nBits - 8 * (int)strPrefix.size() - 1);
    BN_add(target.get(), target.get(), half.get());

    BigNum high = CeilCubeRoot(target.get(), ctx);
    BN_rshift(high.get(), high.get(), nDigestBits);
    BN_lshift(high.get(), high.get(), nDigestBits);
    BigNum low = CubeRootModPowerOfTwo(BnOf(strDigest).get(), nDigestBits, ctx);
    BigNum s = NewBn();
    BN_add(s.get(), high.get(), low.get());
    std::string strSignature = BytesOf(s.get(), nLength);
    BN_CTX_free(ctx);
    return strSignature;
}

// s^e mod n, the block a verifier sees.
std::string OpenWith(const std::string& strModulus, uint32_t u4Exponent, const std::string& strSignature)
{
    BN_CTX* ctx = BN_CTX_new();
    BigNum e = NewBn(), m = NewBn();
    BN_set_word(e.get(), u4Exponent);
    BN_mod_exp(m.get(), BnOf(strSignature).get(), e.get(), BnOf(strModulus).get(), ctx);
    BN_CTX_free(ctx);
    return BytesOf(m.get(), strModulus.size());
}

// Some other party's 1024-bit modulus: the forger needs nothing else.
std::string AnyModulus()
{
    static std::string s_strModulus;
    if (s_strModulus.empty()) {
        EVP_PKEY* pKey = NewRsaKey(1024);
        BIGNUM* pN = nullptr;
        EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_N, &pN);
        s_strModulus = BytesOf(pN, 128);
        BN_free(pN);
        EVP_PKEY_free(pKey);
    }
    return s_strModulus;
}

std::string PublicKeyFile(const std::string& strModulus, const std::string& strExponent)
{
    std::string strFile("VPK1", 4);
    strFile += (char)(strModulus.size() & 0xFF);
    strFile += (char)(strModulus.size() >> 8);
    strFile += (char)strExponent.size();
    strFile += '\0';
    return strFile + strModulus + strExponent;
}

std::string Sha1(const std::string& strData)
{
    unsigned char abDigest[20];
    unsigned int n = 0;
    EVP_Digest(strData.data(), strData.size(), abDigest, &n, EVP_sha1(), nullptr);
    return std::string((const char*)abDigest, 20);
}

const std::string NAME = "InstallConfig_EN.ini";
const std::string PLAIN = "<?xml version=\"1.0\" encoding=\"utf-8\"?><config><UIStringTable>"
                          "<IDS_URL>http://forged.invalid/</IDS_URL></UIStringTable></config>";

// A language file signed by nobody: header and document, then a cube-root signature.
// The time stamp (covered, never read) is stepped until the digest is odd.
std::string ForgedLanguageFile(std::string& strDigest)
{
    const uint32_t u4Body = (uint32_t)(PLAIN.size() + 15) / 16 * 16;
    std::string strHeader(SIGNED_HEADER_SIZE, '\0');
    uint8_t* p = (uint8_t*)&strHeader[0];
    for (int i = 0; i < 16; ++i)
        p[SIGNED_OFFSET_KEY + i] = (uint8_t)(0x41 + i);
    StoreLe32(p + SIGNED_OFFSET_KEY_LENGTH, 16);
    StoreLe32(p + SIGNED_OFFSET_PLAIN_LENGTH, (uint32_t)PLAIN.size());
    StoreLe32(p + SIGNED_OFFSET_BODY_LENGTH, u4Body);
    for (uint64_t u8Stamp = 0;; ++u8Stamp) {
        StoreLe64(p + SIGNED_OFFSET_TIME, u8Stamp);
        strDigest = Sha1(NAME + strHeader + PLAIN);
        if (strDigest.back() & 1)
            break;
    }
    std::string strBody = PLAIN;
    strBody.resize(u4Body, '\0');
    Rc4State rc4;
    Rc4SetKey(&rc4, p + SIGNED_OFFSET_KEY, 16);
    Rc4Crypt(&rc4, (uint8_t*)&strBody[0], u4Body);
    return strHeader + strBody + ForgeCubeSignature(strDigest, 128);
}

// Regression: a key with exponent 3 verified the forged signature.
TEST(LowExponent, RsaVerifyRefusesExponentsBelow65537)
{
    const std::string strModulus = AnyModulus();
    std::string strDigest = Sha1("forged");
    for (char c = 'a'; !(strDigest.back() & 1); ++c)
        strDigest = Sha1(std::string("forged") + c);
    const std::string strPadding("\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff\x00", 11);
    std::string strForged = ForgeCubeSignature(strDigest, 128);
    // The forgery is real: under e = 3 it opens to the padding and the digest, so the
    // refusals below are the exponent rule, not a broken forgery.
    std::string strBlock = OpenWith(strModulus, 3, strForged);
    ASSERT_EQ(strPadding, strBlock.substr(0, 11));
    ASSERT_EQ(strDigest, strBlock.substr(108));
    struct {
        const char* pszCase;
        std::string strExponent;
        std::string strSignature;
    } const CASES[] = {
        {"e = 3, three bytes", std::string("\x00\x00\x03", 3), strForged},
        {"e = 3, one byte", "\x03", strForged},
        {"e = 3, four bytes", std::string("\x00\x00\x00\x03", 4), strForged},
        // With e = 1 the padded block itself is the signature.
        {"e = 1", "\x01", strPadding + std::string(97, 'x') + strDigest},
        {"e = 65535", std::string("\x00\xff\xff", 3), strForged},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(OV_E_INVALID_PARAMETER,
                  RsaVerify(128, (const uint8_t*)strModulus.data(), (const uint8_t*)c.strExponent.data(),
                            (uint32_t)c.strExponent.size(), (const uint8_t*)strDigest.data(), 20,
                            (const uint8_t*)c.strSignature.data(), 128))
            << c.pszCase;
    }
}

// Regression: the installer took a public key with exponent 3 (or 1) and then
// accepted a language file that nobody had signed.
TEST(LowExponent, ForgedLanguageFileIsRefused)
{
    const std::string strModulus = AnyModulus();
    std::string strDigest;
    const std::string strForged = ForgedLanguageFile(strDigest);
    const std::string strSignature = strForged.substr(strForged.size() - 128);
    std::string strBlock = OpenWith(strModulus, 3, strSignature);
    // The forged file opens under e = 3 to the padding and its digest.
    ASSERT_EQ(std::string("\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff\x00", 11), strBlock.substr(0, 11));
    ASSERT_EQ(strDigest, strBlock.substr(108));

    struct {
        const char* pszCase;
        std::string strExponent;
    } const CASES[] = {
        {"3", std::string("\x00\x00\x03", 3)}, {"3 in one byte", "\x03"}, {"1", "\x01"},
        {"65535", std::string("\x00\xff\xff", 3)}, {"65536", std::string("\x01\x00\x00", 3)},
    };
    for (const auto& c : CASES) {
        std::string strKeyFile = PublicKeyFile(strModulus, c.strExponent);
        PublicKey key;
        EXPECT_FALSE(ParsePublicKey((const uint8_t*)strKeyFile.data(), strKeyFile.size(), key)) << c.pszCase;
    }

    // Even a key that did not come through the parser does not open the file.
    PublicKey raw = {};
    raw.u2ModulusLength = 128;
    memcpy(raw.abModulus, strModulus.data(), 128);
    raw.u4ExponentLength = 3;
    memcpy(raw.abExponent, "\x00\x00\x03", 3);
    std::string strFile = strForged;
    uint32_t u4Plain = 0;
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(),
                                                        (const uint8_t*)NAME.data(), (uint32_t)NAME.size(), raw,
                                                        u4Plain));
}

TEST(LowExponent, Exponent65537AndAboveStillVerify)
{
    // The key files vantor-pack writes carry 65537 and parse (SignedContainer.* opens
    // language files signed with them).
    char szDir[] = "/tmp/vantor-exp-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    std::string strError, strPublic;
    ASSERT_TRUE(GenerateKeyFiles(std::string(szDir) + "/k", 1024, strError)) << strError;
    ASSERT_TRUE(PublicKeyFileOf(std::string(szDir) + "/k/private.key", strPublic, strError)) << strError;
    EXPECT_EQ(std::string("\x01\x00\x01", 3), strPublic.substr(strPublic.size() - 3));
    PublicKey key;
    EXPECT_TRUE(ParsePublicKey((const uint8_t*)strPublic.data(), strPublic.size(), key));
    int nResult = system((std::string("rm -rf '") + szDir + "'").c_str());
    (void)nResult;

    // A larger exponent is a valid key as well: 65539 and 4-byte exponents.
    for (unsigned long u4Exponent : {65539ul, 0x7FFFFFFFul}) {
        SCOPED_TRACE(u4Exponent);
        EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        BigNum e = NewBn();
        BN_set_word(e.get(), u4Exponent);
        EVP_PKEY* pKey = nullptr;
        ASSERT_EQ(1, EVP_PKEY_keygen_init(pCtx));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_keygen_bits(pCtx, 1024));
        ASSERT_EQ(1, EVP_PKEY_CTX_set1_rsa_keygen_pubexp(pCtx, e.get()));
        ASSERT_EQ(1, EVP_PKEY_keygen(pCtx, &pKey));
        EVP_PKEY_CTX_free(pCtx);
        std::string strFile;
        ASSERT_TRUE(EncodePublicKey(pKey, strFile, strError)) << strError;
        EXPECT_TRUE(ParsePublicKey((const uint8_t*)strFile.data(), strFile.size(), key));

        std::string strDigest = Sha1("large exponent");
        EVP_PKEY_CTX* pSign = EVP_PKEY_CTX_new(pKey, nullptr);
        EVP_PKEY_sign_init(pSign);
        EVP_PKEY_CTX_set_rsa_padding(pSign, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(pSign, EVP_sha1());
        size_t nSignature = 128;
        std::string strSignature(128, '\0');
        ASSERT_EQ(1, EVP_PKEY_sign(pSign, (unsigned char*)&strSignature[0], &nSignature,
                                   (const unsigned char*)strDigest.data(), 20));
        EVP_PKEY_CTX_free(pSign);
        EVP_PKEY_free(pKey);
        EXPECT_EQ(0u, RsaVerify(key.u2ModulusLength, key.abModulus, key.abExponent, key.u4ExponentLength,
                                (const uint8_t*)strDigest.data(), 20, (const uint8_t*)strSignature.data(), 128));
    }
}

}  // namespace
