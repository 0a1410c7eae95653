// The digests against published test vectors and against OpenSSL, and the
// dispatcher's parameter rules.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <vector>

#include "crypto/CryptoResult.h"
#include "crypto/Hash.h"
#include "tests/crypto/HostHelpers.h"

namespace {

// Digest through the dispatcher, the message fed in pieces of nPiece bytes (0: at once).
std::string Digest(uint32_t u4Type, const std::string& strMessage, size_t nPiece = 0, const uint8_t* pInitial = nullptr)
{
    // The context is created with the given starting value, or none, and must be freed after
    // HashFinal; if creation fails, an empty string is returned, which then fails the caller's
    // comparison.
    HashContext* pContext = nullptr;
    EXPECT_EQ(0u, HashCreate(&pContext, pInitial, u4Type));
    if (!pContext)
        return std::string();
    const uint8_t* p = (const uint8_t*)strMessage.data();
    size_t nLeft = strMessage.size();
    // A piece size of 0 means the whole message in one call; for an empty message it becomes 1
    // only to avoid a zero step, and the loop below then makes no HashUpdate call at all.
    if (nPiece == 0)
        nPiece = nLeft ? nLeft : 1;
    while (nLeft > 0) {
        // Each piece is the smaller of what is left and nPiece, so the last piece may be short: 10
        // bytes in pieces of 3 are fed as 3, 3, 3 and 1.
        size_t n = nLeft < nPiece ? nLeft : nPiece;
        EXPECT_EQ(0u, HashUpdate(pContext, p, (uint32_t)n));
        p += n;
        nLeft -= n;
    }
    // The output buffer is sized by HashDigestSize for the type, and HashFinal writes that many
    // bytes into it; the lowercase hex form matches the vector tables.
    std::string strDigest(HashDigestSize(u4Type), '\0');
    EXPECT_EQ(0u, HashFinal(pContext, (uint8_t*)&strDigest[0]));
    EXPECT_EQ(0u, HashFree(pContext));
    return ToHex(strDigest);
}

// 56 characters, a 448-bit message; M896 below is 112 characters, an 896-bit message, sized for
// the 128-byte-block digests.
const char* const M448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char* const M896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const size_t MILLION = 1000000;

// The message hashed is pszMessage repeated nRepeat times, so the million-'a' vectors need no
// million-byte literal.
struct PublishedVector {
    uint32_t u4Type;
    const char* pszMessage;
    size_t nRepeat;
    const char* pszDigest;
};

// Vectors of the algorithms' standards and their reference documents.
const PublishedVector PUBLISHED[] = {
    {HASH_MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {HASH_MD5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {HASH_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890", 1,
     "57edf4a22be3c955ac49da2e2107b67a"},
    {HASH_MD5, "a", MILLION, "7707d6ae4e027c70eea2a935c2296f21"},
    {HASH_SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {HASH_SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {HASH_SHA1, M448, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {HASH_SHA1, "a", MILLION, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {HASH_SHA256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HASH_SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {HASH_SHA256, M448, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {HASH_SHA256, "a", MILLION, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {HASH_SHA384, "", 1,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {HASH_SHA384, "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {HASH_SHA384, M896, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {HASH_SHA384, "a", MILLION,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {HASH_SHA512, "", 1,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
     "538327af927da3e"},
    {HASH_SHA512, "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
     "9ac94fa54ca49f"},
    {HASH_SHA512, M896, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e"
     "96e55b874be909"},
    {HASH_SHA512, "a", MILLION,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4e"
     "adb217ad8cc09b"},
    {HASH_SM3, "abc", 1, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {HASH_SM3, "abcd", 16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    {HASH_RIPEMD160, "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {HASH_RIPEMD160, "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {HASH_RIPEMD160, M448, 1, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {HASH_RIPEMD160, "a", MILLION, "52783243c1697bdbe16d37f97f68f08325dc1528"},
    {HASH_SHA3_224, "", 1, "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
    {HASH_SHA3_224, "abc", 1, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
    {HASH_SHA3_224, "a", MILLION, "d69335b93325192e516a912e6d19a15cb51c6ed5c15243e7a7fd653c"},
    {HASH_SHA3_256, "", 1, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
    {HASH_SHA3_256, "abc", 1, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {HASH_SHA3_256, M896, 1, "916f6061fe879741ca6469b43971dfdb28b1a32dc36cb3254e812be27aad1d18"},
    {HASH_SHA3_256, "a", MILLION, "5c8875ae474a3634ba4fd55ec85bffd661f32aca75c6d699d0cdcb6c115891c1"},
    {HASH_SHA3_384, "abc", 1,
     "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
    {HASH_SHA3_384, "a", MILLION,
     "eee9e24d78c1855337983451df97c8ad9eedf256c6334f8e948d252d5e0e76847aa0774ddb90a842190d2c558b4b8340"},
    {HASH_SHA3_512, "", 1,
     "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e3"
     "01758586281dcd26"},
    {HASH_SHA3_512, "abc", 1,
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a5"
     "6592f8274eec53f0"},
    {HASH_SHA3_512, "a", MILLION,
     "3c3a876da14034ab60627c077bb98f7e120a2a5370212dffb3385a18d4f38859ed311d0a9d5141ce9cc5c66ee689b266a8aa18ace8282a0e"
     "0db596c90b0a7b87"},
    // The original Keccak submission's known answers (ShortMsgKAT, Len = 0 and Len = 8, Msg = CC).
    {HASH_KECCAK_224, "", 1, "f71837502ba8e10837bdd8d365adb85591895602fc552b48b7390abd"},
    {HASH_KECCAK_224, "\xcc", 1, "a9cab59eb40a10b246290f2d6086e32e3689faf1d26b470c899f2802"},
    {HASH_KECCAK_256, "", 1, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    {HASH_KECCAK_256, "\xcc", 1, "eead6dbfc7340a56caedc044696a168870549a6a7f6f56961e84a54bd9970b8a"},
    {HASH_KECCAK_384, "", 1,
     "2c23146a63a29acf99e73b88f8c24eaa7dc60aa771780ccc006afbfa8fe2479b2dd2b21362337441ac12b515911957ff"},
    {HASH_KECCAK_384, "\xcc", 1,
     "1b84e62a46e5a201861754af5dc95c4a1a69caf4a796ae405680161e29572641f5fa1e8641d7958336ee7b11c58f73e9"},
    {HASH_KECCAK_512, "", 1,
     "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304c00fa9caf9d87976ba469bcbe06713b435f091ef2769fb16"
     "0cdab33d3670680e"},
    {HASH_KECCAK_512, "\xcc", 1,
     "8630c13cbd066ea74bbe7fe468fec1dee10edc1254fb4c1b7c5fd69b646e44160b8ce01d05a0908ca790dfb080f4b513bc3b6225ece7a810"
     "371441a5ac666eb9"},
    {HASH_KECCAK_256, "The quick brown fox jumps over the lazy dog", 1,
     "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
};

// Concatenates nRepeat copies after reserving the full size, so a million one-byte copies cause no
// reallocation.
std::string Repeat(const char* pszMessage, size_t nRepeat)
{
    std::string strMessage;
    strMessage.reserve(strlen(pszMessage) * nRepeat);
    for (size_t i = 0; i < nRepeat; ++i)
        strMessage += pszMessage;
    return strMessage;
}

// Each vector is checked once in one call and then again for each piece size, so buffering across
// calls is tested separately from the compression itself.
TEST(Digest, PublishedVectorsWholeAndInOddPieces)
{
    for (const PublishedVector& v : PUBLISHED) {
        std::string strMessage = Repeat(v.pszMessage, v.nRepeat);
        // The trace shows the type code in hex, the first eight characters of the message and the
        // repeat count, enough to tell which vector failed.
        SCOPED_TRACE(testing::Message() << std::hex << v.u4Type << " '" << std::string(v.pszMessage).substr(0, 8)
                                        << "' x" << std::dec << v.nRepeat);
        EXPECT_EQ(v.pszDigest, Digest(v.u4Type, strMessage));
        // Pieces that straddle every block size (64, 128, and the sponge rates 72 to 144).
        for (size_t nPiece : {1, 3, 63, 65, 71, 127, 137, 1001})
            EXPECT_EQ(v.pszDigest, Digest(v.u4Type, strMessage, strMessage.size() > 100000 ? nPiece * 97 : nPiece))
                << "piece " << nPiece;
    }
}

// Pairs each dispatcher type code with the name OpenSSL fetches it by; the original Keccak types
// are not listed and are checked only against the published vectors.
struct OpenSslName {
    uint32_t u4Type;
    const char* pszName;
};

const OpenSslName OPENSSL_NAMES[] = {
    {HASH_MD5, "MD5"},           {HASH_SHA1, "SHA1"},         {HASH_SHA256, "SHA256"},
    {HASH_SHA384, "SHA384"},     {HASH_SHA512, "SHA512"},     {HASH_SM3, "SM3"},
    {HASH_RIPEMD160, "RIPEMD160"}, {HASH_SHA3_224, "SHA3-224"}, {HASH_SHA3_256, "SHA3-256"},
    {HASH_SHA3_384, "SHA3-384"}, {HASH_SHA3_512, "SHA3-512"},
};

// One-shot digest through OpenSSL; the returned length, not the buffer's maximum size, decides how
// many bytes become hex.
std::string OpenSslDigest(EVP_MD* pMd, const std::string& strMessage)
{
    unsigned char abDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    EVP_Digest(strMessage.data(), strMessage.size(), abDigest, &nDigest, pMd, nullptr);
    return ToHex(std::string((const char*)abDigest, nDigest));
}

// For every algorithm OpenSSL also offers, compares 120 pseudo-random messages of varied lengths,
// each fed in varied piece sizes.
TEST(Digest, MatchesOpenSslOnRandomInputs)
{
    for (const OpenSslName& name : OPENSSL_NAMES) {
        // The algorithm is fetched from the default library context; a missing algorithm counts as
        // a test failure, not a skip, and the loop goes on to the next name.
        EVP_MD* pMd = EVP_MD_fetch(nullptr, name.pszName, nullptr);
        if (!pMd) {
            ADD_FAILURE() << "OpenSSL lacks " << name.pszName;
            continue;
        }
        SCOPED_TRACE(name.pszName);
        // The digest sizes must agree before any digest is compared.
        EXPECT_EQ((int)HashDigestSize(name.u4Type), EVP_MD_get_size(pMd));
        for (uint32_t i = 0; i < 120; ++i) {
            // Lengths around every block boundary up to three blocks, then longer ones.
            size_t nLength = i < 100 ? (size_t)(i * 391 % 400) : 1000 + i * 777;
            // The seed mixes in the type code, so each algorithm sees different bytes, but the
            // same bytes on every run.
            std::string strMessage = PseudoRandom(nLength, i + 7 * name.u4Type);
            // Piece sizes run from 1 to 150, for example i = 0 gives 1, i = 1 gives 14 and i = 12
            // gives 7.
            size_t nPiece = 1 + (i * 13) % 150;
            // ASSERT ends the whole test at the first mismatch, so one bad algorithm does not
            // flood the log.
            ASSERT_EQ(OpenSslDigest(pMd, strMessage), Digest(name.u4Type, strMessage, nPiece)) << "length " << nLength;
        }
        EVP_MD_free(pMd);
    }
}

// The original Keccak differs from SHA-3 only in the first pad byte.
TEST(Digest, OriginalKeccakDiffersFromSha3)
{
    // Each Keccak type is paired with the SHA-3 type of the same output size.
    const uint32_t PAIRS[][2] = {{HASH_KECCAK_224, HASH_SHA3_224},
                                 {HASH_KECCAK_256, HASH_SHA3_256},
                                 {HASH_KECCAK_384, HASH_SHA3_384},
                                 {HASH_KECCAK_512, HASH_SHA3_512}};
    for (const auto& pair : PAIRS) {
        EXPECT_EQ(HashDigestSize(pair[0]), HashDigestSize(pair[1]));
        EXPECT_NE(Digest(pair[0], "abc"), Digest(pair[1], "abc"));
    }
}

TEST(Digest, StartingValue)
{
    // The standard initial values, given explicitly, change nothing.
    const uint8_t SHA1_IV[20] = {0x67, 0x45, 0x23, 0x01, 0xef, 0xcd, 0xab, 0x89, 0x98, 0xba,
                                 0xdc, 0xfe, 0x10, 0x32, 0x54, 0x76, 0xc3, 0xd2, 0xe1, 0xf0};
    // The SHA-1 words H0 to H4 are written big-endian, its own byte order, while the MD5 words A
    // to D below are written little-endian, so each array equals the state the default start would
    // use.
    EXPECT_EQ(Digest(HASH_SHA1, "abc"), Digest(HASH_SHA1, "abc", 0, SHA1_IV));
    const uint8_t MD5_IV[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(Digest(HASH_MD5, "abc"), Digest(HASH_MD5, "abc", 0, MD5_IV));
    // 200 bytes is the full 1600-bit sponge state, whose standard start is all zeros.
    const uint8_t abZeroState[200] = {0};
    EXPECT_EQ(Digest(HASH_SHA3_256, "abc"), Digest(HASH_SHA3_256, "abc", 0, abZeroState));
    // Another starting value gives another digest.
    uint8_t abOther[64] = {1};
    for (uint32_t u4Type : {HASH_MD5, HASH_SHA1, HASH_SHA256, HASH_SHA384, HASH_SHA512, HASH_SM3, HASH_RIPEMD160})
        EXPECT_NE(Digest(u4Type, "abc"), Digest(u4Type, "abc", 0, abOther)) << std::hex << u4Type;
}

TEST(Digest, DispatcherParameters)
{
    HashContext* pContext = nullptr;
    // A null out-pointer is refused before the type is even looked at.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashCreate(nullptr, nullptr, HASH_SHA1));
    // Unknown codes, including neighbours of valid ones and all-ones, are refused by HashCreate,
    // and HashDigestSize reports 0 for each of them.
    for (uint32_t u4Bad : {0u, 0x80000000u, 0x80000011u, 0x800000FEu, 0x00000002u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OV_E_INVALID_PARAMETER, HashCreate(&pContext, nullptr, u4Bad)) << std::hex << u4Bad;
        EXPECT_EQ(0u, HashDigestSize(u4Bad));
    }

    // The two stateless codes: created and freed, but neither fed nor finished.
    uint8_t abData[4] = {1, 2, 3, 4};
    uint8_t abDigest[64];
    // Both codes are accepted by HashCreate and HashFree, but HashUpdate and HashFinal return an
    // error even with valid arguments.
    for (uint32_t u4Type : {HASH_NONE_7, HASH_NONE_FF}) {
        ASSERT_EQ(0u, HashCreate(&pContext, nullptr, u4Type));
        EXPECT_EQ(OV_E_INVALID_PARAMETER, HashUpdate(pContext, abData, 4));
        EXPECT_EQ(OV_E_INVALID_PARAMETER, HashFinal(pContext, abDigest));
        EXPECT_EQ(0u, HashFree(pContext));
    }

    ASSERT_EQ(0u, HashCreate(&pContext, nullptr, HASH_SHA1));
    // Null context and null data are refused, while a zero length with valid data succeeds.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashUpdate(nullptr, abData, 4));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashUpdate(pContext, nullptr, 4));
    EXPECT_EQ(0u, HashUpdate(pContext, abData, 0));  // does nothing
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashFinal(nullptr, abDigest));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashFinal(pContext, nullptr));
    // With no data fed, HashFinal must give the SHA-1 of the empty message, the same value as the
    // published vector.
    ASSERT_EQ(0u, HashFinal(pContext, abDigest));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", ToHex(std::string((char*)abDigest, 20)));
    EXPECT_EQ(0u, HashFree(pContext));
    // HashFree rejects a null context instead of ignoring it.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, HashFree(nullptr));
}

}  // namespace
