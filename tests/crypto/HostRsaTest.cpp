// RsaVerify against signatures made by OpenSSL for 1024-, 2048- and 4096-bit keys,
// the rules of the signature block, and the parameter checks.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>

#include "crypto/CryptoResult.h"
#include "crypto/Rsa.h"
#include "tests/crypto/HostHelpers.h"

namespace {

// Pairs an OpenSSL key with the two byte strings RsaVerify takes for its public half, so each test
// can both sign and verify with one object.
struct CTestKey {
    EVP_PKEY* pKey = nullptr;
    std::string strModulus;   // big-endian, modulus length bytes
    std::string strExponent;  // big-endian, no leading zeros
};

// One key per size for the whole run: 4096-bit keys take a while to make.
const CTestKey& Key(unsigned int nBits)
{
    // Static, so each size's key is made at most once per process. The first keys[nBits] lookup
    // inserts an entry whose pKey is null, which triggers the generation below. The returned
    // reference stays valid because std::map never moves its nodes when others are inserted.
    static std::map<unsigned int, CTestKey> keys;
    CTestKey& key = keys[nBits];
    if (!key.pKey) {
        key.pKey = NewRsaKey(nBits);
        BIGNUM* pN = nullptr;
        BIGNUM* pE = nullptr;
        EVP_PKEY_get_bn_param(key.pKey, OSSL_PKEY_PARAM_RSA_N, &pN);
        EVP_PKEY_get_bn_param(key.pKey, OSSL_PKEY_PARAM_RSA_E, &pE);
        // nBits / 8 bytes, e.g. 128 for 1024 bits. BN_bn2binpad zero-fills on the left, so the
        // string is exactly that long whatever the value's top bytes are.
        key.strModulus.assign(nBits / 8, '\0');
        BN_bn2binpad(pN, (unsigned char*)&key.strModulus[0], (int)key.strModulus.size());
        // BN_num_bytes sizes the buffer to the value itself, so there is no leading zero byte; an
        // exponent of 65537, for example, becomes the three bytes 01 00 01.
        key.strExponent.assign(BN_num_bytes(pE), '\0');
        BN_bn2bin(pE, (unsigned char*)&key.strExponent[0]);
        BN_free(pN);
        BN_free(pE);
    }
    return key;
}

// The private-key operation with the given padding over the input.
std::string PrivateOp(const CTestKey& key, const std::string& strInput, int nPadding, const EVP_MD* pMd)
{
    // With RSA_PKCS1_PADDING and a signature digest set, the input is taken as a digest and padded
    // before the private operation. With RSA_NO_PADDING and no digest, the input must already be
    // one modulus-length block and is raised to the private exponent as it stands.
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new(key.pKey, nullptr);
    EVP_PKEY_sign_init(pCtx);
    EVP_PKEY_CTX_set_rsa_padding(pCtx, nPadding);
    if (pMd)
        EVP_PKEY_CTX_set_signature_md(pCtx, pMd);
    size_t nOut = key.strModulus.size();
    std::string strOut(nOut, '\0');
    int nOk = EVP_PKEY_sign(pCtx, (unsigned char*)&strOut[0], &nOut, (const unsigned char*)strInput.data(),
                            strInput.size());
    EVP_PKEY_CTX_free(pCtx);
    // Only the sign step's result is checked. A failure is recorded as a test failure, but the
    // buffer is still returned, so the caller goes on.
    EXPECT_EQ(1, nOk);
    strOut.resize(nOut);
    return strOut;
}

// Returns the 20 raw digest bytes, the digest length the tests hand to RsaVerify.
std::string Sha1(const std::string& strData)
{
    unsigned char abDigest[20];
    unsigned int n = 0;
    EVP_Digest(strData.data(), strData.size(), abDigest, &n, EVP_sha1(), nullptr);
    return std::string((const char*)abDigest, 20);
}

// Passes the key's parts in RsaVerify's argument order: modulus length and bytes, exponent bytes
// and length, digest, then signature, each with its length. 0 means the signature was accepted.
uint32_t Verify(const CTestKey& key, const std::string& strDigest, const std::string& strSignature)
{
    return RsaVerify((uint16_t)key.strModulus.size(), (const uint8_t*)key.strModulus.data(),
                     (const uint8_t*)key.strExponent.data(), (uint32_t)key.strExponent.size(),
                     (const uint8_t*)strDigest.data(), (uint32_t)strDigest.size(),
                     (const uint8_t*)strSignature.data(), (uint32_t)strSignature.size());
}

// For each key size, four digests are made from pseudo-random inputs of 50, 350, 650 and 950
// bytes, seeded with nBits + i. Each digest is signed by OpenSSL and must verify, while a one-bit
// change to the digest or to the signature must be refused.
TEST(RsaVerify, AcceptsOpenSslSignaturesOfEverySize)
{
    for (unsigned int nBits : {1024u, 2048u, 4096u}) {
        const CTestKey& key = Key(nBits);
        for (int i = 0; i < 4; ++i) {
            std::string strDigest = Sha1(PseudoRandom(50 + i * 300, nBits + i));
            std::string strSignature = PrivateOp(key, strDigest, RSA_PKCS1_PADDING, EVP_sha1());
            EXPECT_EQ(0u, Verify(key, strDigest, strSignature)) << nBits << " bits";

            std::string strOtherDigest = strDigest;
            // i moves the changed digest byte along, so each round flips bit 0 of a different
            // byte, from index 0 to index 3.
            strOtherDigest[i] ^= 0x01;
            EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strOtherDigest, strSignature)) << nBits << " bits";
            std::string strBadSignature = strSignature;
            // The flipped bit sits just past the middle of the signature, at index 64 to 67 for a
            // 1024-bit key.
            strBadSignature[strBadSignature.size() / 2 + i] ^= 0x40;
            EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strDigest, strBadSignature)) << nBits << " bits";
        }
        // Another key's signature does not open with this one.
        const CTestKey& other = Key(nBits == 1024 ? 2048 : 1024);
        std::string strDigest = Sha1("other");
        std::string strSignature = PrivateOp(other, strDigest, RSA_PKCS1_PADDING, EVP_sha1());
        if (strSignature.size() == key.strModulus.size()) {
            EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strDigest, strSignature));
        }
    }
}

// A block of the modulus length: 00 01, nFf bytes of FF, then the separator,
// then filler and the digest at the end.
std::string Block(size_t nLength, size_t nFf, uint8_t u1Separator, const std::string& strDigest)
{
    // The constructor's 0x5a fills every byte not set below; that is the free filler between the
    // separator and the digest. The caller must leave room, with nLength >= 3 + nFf + the digest's
    // length. Example: Block(128, 8, 0, a 20-byte digest) gives 00 01 at 0-1, FF at 2-9, 00 at 10,
    // 5A at 11-107 and the digest at 108-127.
    std::string strBlock(nLength, '\x5a');
    strBlock[0] = 0x00;
    strBlock[1] = 0x01;
    for (size_t i = 0; i < nFf; ++i)
        strBlock[2 + i] = '\xff';
    strBlock[2 + nFf] = (char)u1Separator;
    // The digest is written last, at the very end. In the "FF up to the digest" case, nFf = 105
    // puts the separator at index 107 and the digest at 108-127, so nothing is overwritten.
    strBlock.replace(nLength - strDigest.size(), strDigest.size(), strDigest);
    return strBlock;
}

// Each case's block is turned into a signature by the raw private operation, so the verifier sees
// exactly that block. This checks the padding rules apart from OpenSSL's own padding.
TEST(RsaVerify, BlockRules)
{
    const CTestKey& key = Key(1024);
    const std::string strDigest = Sha1("block");
    struct {
        const char* pszCase;
        std::string strBlock;
        uint32_t u4Expected;
    } const CASES[] = {
        {"eight FF, free filler before the digest", Block(128, 8, 0x00, strDigest), 0},
        {"FF up to the digest", Block(128, 128 - 3 - 20, 0x00, strDigest), 0},
        {"seven FF", Block(128, 7, 0x00, strDigest), OV_E_BAD_SIGNATURE},
        {"no 00 after the run", Block(128, 8, 0x01, strDigest), OV_E_BAD_SIGNATURE},
        {"block type 2", [&] { std::string s = Block(128, 8, 0, strDigest); s[1] = 2; return s; }(),
         OV_E_BAD_SIGNATURE},
        {"first byte not 0 (above the modulus or not)", [&] { std::string s = Block(128, 8, 0, strDigest); s[0] = 0x01;
             // Every other byte is left as in the accepted eight-FF block, so only the first
             // byte's rule decides the result.
             return s; }(), OV_E_BAD_SIGNATURE},
        {"FF to the very end", [&] { std::string s = Block(128, 8, 0, strDigest);
             // Every byte after 00 01 becomes FF, which leaves no 00 separator anywhere.
             for (size_t i = 2; i < s.size(); ++i) s[i] = '\xff';
             return s; }(), OV_E_BAD_SIGNATURE},
        {"digest differs in its last byte", [&] { std::string s = Block(128, 8, 0, strDigest); s[127] ^= 1;
             // Index 127 is the digest's last byte; the padding is intact and only the comparison
             // with the given digest fails.
             return s; }(), OV_E_BAD_SIGNATURE},
    };
    // Both strings are 128 big-endian bytes, so comparing them byte by byte orders them as
    // numbers. Any block not below the modulus is skipped, because the raw private operation
    // cannot take it.
    for (const auto& c : CASES) {
        // The raw private operation turns the block into a signature that opens to it
        // (the first byte 01 case is above some moduli; then it cannot be made).
        if (c.strBlock.compare(0, 128, key.strModulus) >= 0)
            continue;
        // The block is raised to the private exponent mod n, and verifying raises the result back
        // to the block.
        std::string strSignature = PrivateOp(key, c.strBlock, RSA_NO_PADDING, nullptr);
        EXPECT_EQ(c.u4Expected, Verify(key, strDigest, strSignature)) << c.pszCase;
    }

    // A digest as long as the room after the separator fits; one byte more would
    // overlap the separator and is refused even though the bytes match.
    std::string strLong = PseudoRandom(128 - 11, 5);
    std::string strBlock = Block(128, 8, 0x00, strLong);
    std::string strSignature = PrivateOp(key, strBlock, RSA_NO_PADDING, nullptr);
    EXPECT_EQ(0u, Verify(key, strLong, strSignature));
    // substr(10) is 118 bytes that begin at the separator. They match the block's tail exactly,
    // yet reach one byte too far.
    EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strBlock.substr(10), strSignature));

    // A signature not below the modulus is no signature.
    EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strDigest, key.strModulus));
    // 128 bytes of FF is at least as large as any 128-byte modulus.
    EXPECT_EQ(OV_E_BAD_SIGNATURE, Verify(key, strDigest, std::string(128, '\xff')));
}

// Every call is made while CASES is built. Entry 0 must return 0 and every later entry
// OV_E_INVALID_PARAMETER. Modulus sizes of 64, 192 and 1024 bytes are refused as parameters,
// unlike the 128, 256 and 512 bytes of the keys used above.
TEST(RsaVerify, ParameterErrors)
{
    const CTestKey& key = Key(1024);
    const uint8_t* n = (const uint8_t*)key.strModulus.data();
    const uint8_t* e = (const uint8_t*)key.strExponent.data();
    const uint32_t ne = (uint32_t)key.strExponent.size();
    std::string strDigest = Sha1("x");
    std::string strSignature = PrivateOp(key, strDigest, RSA_PKCS1_PADDING, EVP_sha1());
    const uint8_t* d = (const uint8_t*)strDigest.data();
    const uint8_t* s = (const uint8_t*)strSignature.data();
    // Gives a non-null pointer to the cases whose lengths alone are expected to make the call
    // refuse.
    uint8_t abBig[600] = {0};
    uint8_t abExponent5[5] = {0, 1, 0, 0, 1};

    struct {
        const char* pszCase;
        uint32_t u4Result;
    } const CASES[] = {
        {"valid", RsaVerify(128, n, e, ne, d, 20, s, 128)},
        {"null modulus", RsaVerify(128, nullptr, e, ne, d, 20, s, 128)},
        {"null exponent", RsaVerify(128, n, nullptr, ne, d, 20, s, 128)},
        {"null digest", RsaVerify(128, n, e, ne, nullptr, 20, s, 128)},
        {"null signature", RsaVerify(128, n, e, ne, d, 20, nullptr, 128)},
        {"zero modulus length", RsaVerify(0, n, e, ne, d, 20, s, 0)},
        {"zero exponent length", RsaVerify(128, n, e, 0, d, 20, s, 128)},
        {"zero digest length", RsaVerify(128, n, e, ne, d, 0, s, 128)},
        {"zero signature length", RsaVerify(128, n, e, ne, d, 20, s, 0)},
        {"signature shorter than modulus", RsaVerify(128, n, e, ne, d, 20, s, 127)},
        {"signature longer than modulus", RsaVerify(128, n, e, ne, d, 20, abBig, 129)},
        {"signature shorter than digest", RsaVerify(128, n, e, ne, abBig, 129, s, 128)},
        {"modulus of 64 bytes", RsaVerify(64, n, e, ne, d, 20, s, 64)},
        {"modulus of 192 bytes", RsaVerify(192, abBig, e, ne, d, 20, abBig, 192)},
        {"modulus of 1024 bytes", RsaVerify(1024, abBig, e, ne, d, 20, abBig, 1024)},
        {"exponent of 5 bytes", RsaVerify(128, n, abExponent5, 5, d, 20, s, 128)},
    };
    EXPECT_EQ(0u, CASES[0].u4Result);
    for (size_t i = 1; i < sizeof(CASES) / sizeof(CASES[0]); ++i)
        EXPECT_EQ(OV_E_INVALID_PARAMETER, CASES[i].u4Result) << CASES[i].pszCase;
}

// A modulus that is even, or that equals 1, is expected to give OV_E_BAD_SIGNATURE rather than a
// parameter error.
TEST(RsaVerify, EvenOrTinyModulusDoesNotVerify)
{
    std::string strModulus(128, '\xff');
    strModulus[127] = '\xfe';  // even
    std::string strSignature(128, '\x01');
    std::string strDigest = Sha1("x");
    const uint8_t abExponent[3] = {1, 0, 1};
    EXPECT_EQ(OV_E_BAD_SIGNATURE, RsaVerify(128, (const uint8_t*)strModulus.data(), abExponent, 3,
                                            (const uint8_t*)strDigest.data(), 20,
                                            (const uint8_t*)strSignature.data(), 128));
    std::string strOne(128, '\0');
    strOne[127] = 1;
    EXPECT_EQ(OV_E_BAD_SIGNATURE, RsaVerify(128, (const uint8_t*)strOne.data(), abExponent, 3,
                                            (const uint8_t*)strDigest.data(), 20,
                                            (const uint8_t*)strOne.data(), 128));
}

}  // namespace
