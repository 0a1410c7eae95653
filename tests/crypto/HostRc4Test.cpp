// RC4 against the key streams of RFC 6229 and the classic short vectors, and
// against OpenSSL's legacy provider on random keys.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "crypto/Rc4.h"
#include "tests/crypto/HostHelpers.h"

namespace {

// The key stream at nOffset (16 bytes) of a key.
struct StreamVector {
    // Hex key, byte offset into its key stream, and the 16 stream bytes expected there.
    const char* pszKeyHex;
    size_t nOffset;
    const char* pszStreamHex;
};

// Two keys, 5 and 16 bytes, sampled at offsets up to 4096, so errors that only appear deep in the
// stream are caught.
const StreamVector RFC6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 1536, "ffa0b514647ec04f6306b892ae661181"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

// Encrypting a zero-filled buffer yields the key stream itself; the state carries over between
// calls, so any piece size must give the same bytes.
std::string KeyStream(const std::string& strKey, size_t nLength, size_t nPiece)
{
    Rc4State state;
    Rc4SetKey(&state, (const uint8_t*)strKey.data(), (uint32_t)strKey.size());
    std::string strStream(nLength, '\0');
    for (size_t nDone = 0; nDone < nLength; nDone += nPiece) {
        // The last piece is shortened to what is left, for example 4112 bytes in pieces of 250 end
        // with a piece of 112.
        size_t n = nLength - nDone < nPiece ? nLength - nDone : nPiece;
        Rc4Crypt(&state, (uint8_t*)&strStream[nDone], (uint32_t)n);
    }
    return strStream;
}

TEST(Rc4, Rfc6229KeyStreams)
{
    for (const StreamVector& v : RFC6229) {
        // Whole, and in pieces that do not line up with the 16-byte offsets.
        for (size_t nPiece : {4112, 1, 7, 250}) {
            // 4112 bytes reach the end of the last sampled block, offset 4096 plus 16; with piece
            // 4112 the stream is made in a single call.
            std::string strStream = KeyStream(FromHex(v.pszKeyHex), 4112, nPiece);
            EXPECT_EQ(v.pszStreamHex, ToHex(strStream.substr(v.nOffset, 16)))
                << v.pszKeyHex << " at " << v.nOffset << ", piece " << nPiece;
        }
    }
}

TEST(Rc4, ClassicVectorsAndSymmetry)
{
    struct {
        const char* pszKey;
        const char* pszPlain;
        const char* pszCipherHex;
    } const CASES[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : CASES) {
        std::string strData = c.pszPlain;
        Rc4State state;
        Rc4SetKey(&state, (const uint8_t*)c.pszKey, (uint32_t)strlen(c.pszKey));
        Rc4Crypt(&state, (uint8_t*)&strData[0], (uint32_t)strData.size());
        EXPECT_EQ(c.pszCipherHex, ToHex(strData));
        // The key is set again because the first pass advanced the state; crypting once more from
        // a fresh state must restore the plaintext.
        Rc4SetKey(&state, (const uint8_t*)c.pszKey, (uint32_t)strlen(c.pszKey));
        Rc4Crypt(&state, (uint8_t*)&strData[0], (uint32_t)strData.size());
        EXPECT_EQ(c.pszPlain, strData);
    }
}

TEST(Rc4, MatchesOpenSslOnRandomKeys)
{
    // A library context of its own, so the process's default providers stay as they are.
    OSSL_LIB_CTX* pLib = OSSL_LIB_CTX_new();
    // The legacy provider, which holds RC4, is loaded into this private context only.
    OSSL_PROVIDER* pLegacy = OSSL_PROVIDER_load(pLib, "legacy");
    EVP_CIPHER* pRc4 = EVP_CIPHER_fetch(pLib, "RC4", nullptr);
    // If RC4 cannot be fetched, the provider and context are released before the skip returns from
    // the test.
    if (!pRc4) {
        OSSL_PROVIDER_unload(pLegacy);
        OSSL_LIB_CTX_free(pLib);
        GTEST_SKIP() << "OpenSSL's legacy provider (RC4) is not available";
    }
    for (uint32_t i = 0; i < 40; ++i) {
        // Since 7 and 32 share no factor, i = 0 to 31 produce every key length from 1 to 32: i = 1
        // gives 8, i = 5 gives 4.
        size_t nKey = 1 + i * 7 % 32;  // every length the container allows
        std::string strKey = PseudoRandom(nKey, i);
        // Data lengths run from 100 to 1543 bytes, each from a seed different from its key's.
        std::string strData = PseudoRandom(100 + i * 37, 1000 + i);

        EVP_CIPHER_CTX* pCtx = EVP_CIPHER_CTX_new();
        // RC4 takes a variable key length, so the cipher is chosen first, its key length set, and
        // only then the key given in a second init call.
        ASSERT_TRUE(EVP_EncryptInit_ex(pCtx, pRc4, nullptr, nullptr, nullptr));
        ASSERT_TRUE(EVP_CIPHER_CTX_set_key_length(pCtx, (int)nKey));
        ASSERT_TRUE(EVP_EncryptInit_ex(pCtx, nullptr, nullptr, (const unsigned char*)strKey.data(), nullptr));
        std::string strExpected(strData.size(), '\0');
        int nOut = 0;
        // As a stream cipher, RC4 returns exactly as many bytes as it is given, so the expected
        // buffer is the data's size.
        ASSERT_TRUE(EVP_EncryptUpdate(pCtx, (unsigned char*)&strExpected[0], &nOut,
                                      (const unsigned char*)strData.data(), (int)strData.size()));
        EVP_CIPHER_CTX_free(pCtx);

        Rc4State state;
        Rc4SetKey(&state, (const uint8_t*)strKey.data(), (uint32_t)nKey);
        Rc4Crypt(&state, (uint8_t*)&strData[0], (uint32_t)strData.size());
        EXPECT_EQ(ToHex(strExpected), ToHex(strData)) << "key length " << nKey;
    }
    // The cipher is freed before its provider is unloaded and the library context freed.
    EVP_CIPHER_free(pRc4);
    OSSL_PROVIDER_unload(pLegacy);
    OSSL_LIB_CTX_free(pLib);
}

}  // namespace
