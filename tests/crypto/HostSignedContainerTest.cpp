// The language-file container: what vantor-pack writes (LangSigner, KeyFile) and
// what the installer's in-memory check (OpenSignedContainer) accepts or refuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/ByteOrder.h"
#include "crypto/PublicKey.h"
#include "crypto/Rc4.h"
#include "crypto/SignedContainer.h"
#include "tests/crypto/HostHelpers.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/LangSigner.h"

namespace {

// Reads the file in binary as one string. If the file cannot be opened, nothing is inserted and
// the result is empty.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A temporary folder with a key pair of nBits, removed at the end.
class CKeyDir {
public:
    // mkdtemp creates a fresh folder and writes its name into the template in place.
    // GenerateKeyFiles writes the pair under <dir>/key, and the public file written there is then
    // parsed into _key for the Open calls.
    explicit CKeyDir(unsigned int nBits = 1024)
    {
        char szTemplate[] = "/tmp/vantor-crypto-XXXXXX";
        _strDir = mkdtemp(szTemplate);
        std::string strError;
        EXPECT_TRUE(GenerateKeyFiles(_strDir + "/key", nBits, strError)) << strError;
        EXPECT_TRUE(ParsePublicKey((const uint8_t*)PublicFile().data(), PublicFile().size(), _key));
    }
    // Deletes the whole folder through the shell; the exit status is ignored.
    ~CKeyDir()
    {
        int nResult = system(("rm -rf '" + _strDir + "'").c_str());
        (void)nResult;
    }

    std::string Dir() const { return _strDir; }
    std::string PrivatePath() const { return _strDir + "/key/private.key"; }
    std::string PublicPath() const { return _strDir + "/key/public.key"; }
    std::string PublicFile() const { return ReadAll(PublicPath()); }
    const PublicKey& Key() const { return _key; }

private:
    std::string _strDir;
    // Zero-initialised, so the key is defined even if parsing the public file fails.
    PublicKey _key = {};
};

// One 1024-bit key folder serves the whole run. Being a function-local static, it is made on first
// use and removed when the process exits.
const CKeyDir& SharedKey()
{
    static CKeyDir key;
    return key;
}

const std::string PLAIN = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><UIStringTable/></config>\n";  // 74 bytes
const std::string NAME = "InstallConfig_EN.ini";

// The file is taken by value because OpenSignedContainer gets a writable pointer; on success the
// deciphered plain text is read from that copy. It starts at the end of the header and is u4Plain
// bytes long, and u4Plain is only read when the status is SIGNED_OK.
SignedStatus Open(std::string strFile, const std::string& strName, const PublicKey& key, std::string* pPlain = nullptr)
{
    uint32_t u4Plain = 0xFFFFFFFF;
    SignedStatus status = OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(), (const uint8_t*)strName.data(),
                                              (uint32_t)strName.size(), key, u4Plain);
    if (pPlain && status == SIGNED_OK)
        *pPlain = strFile.substr(SIGNED_HEADER_SIZE, u4Plain);
    return status;
}

std::string Signed(const std::string& strPlain = PLAIN, const std::string& strName = NAME)
{
    std::string strFile, strError;
    EXPECT_TRUE(BuildSignedLanguage(strPlain, strName, SharedKey().PrivatePath(), strFile, strError)) << strError;
    return strFile;
}

TEST(SignedContainer, SignerOutputOpens)
{
    std::string strFile = Signed();
    const uint8_t* p = (const uint8_t*)strFile.data();
    // 74 rounds up to the next multiple of 16, which is 80.
    const uint32_t u4Body = 80;  // 74 raised to a multiple of 16
    // Header, enciphered body, then a 128-byte signature, the length of the shared 1024-bit key's
    // modulus.
    ASSERT_EQ(SIGNED_HEADER_SIZE + u4Body + 128, strFile.size());
    EXPECT_EQ(0u, LoadLe32(p));
    EXPECT_EQ(0u, LoadLe32(p + 4));
    // Offset 40 holds the key length: 16 bytes, used from the 32-byte key field that starts at
    // offset 8.
    EXPECT_EQ(16u, LoadLe32(p + 40));
    EXPECT_EQ(0u, LoadLe32(p + 44));
    EXPECT_EQ(PLAIN.size(), LoadLe32(p + 48));
    EXPECT_EQ(u4Body, LoadLe32(p + 52));
    uint64_t u8Seconds = LoadLe64(p + 56) / 10000000ULL - 11644473600ULL;  // FILETIME to Unix time
    EXPECT_LT(llabs((long long)u8Seconds - (long long)time(nullptr)), 120);
    EXPECT_EQ(std::string(16, '\0'), strFile.substr(8 + 16, 16));  // the key field past the 16-byte key
    // Offsets 64-255 must all be zero.
    EXPECT_EQ(std::string(192, '\0'), strFile.substr(64, 192));
    EXPECT_EQ(std::string::npos, strFile.find("UIStringTable"));  // the body is enciphered

    std::string strPlain;
    ASSERT_EQ(SIGNED_OK, Open(strFile, NAME, SharedKey().Key(), &strPlain));
    EXPECT_EQ(PLAIN, strPlain);

    // A plain length that is a multiple of 16 needs no filler.
    std::string strEven(96, 'x');
    // 96 is 6 × 16, so the body length equals the plain length.
    std::string strEvenFile = Signed(strEven);
    EXPECT_EQ(96u, LoadLe32((const uint8_t*)strEvenFile.data() + 52));
    EXPECT_EQ(SIGNED_OK, Open(strEvenFile, NAME, SharedKey().Key(), &strPlain));
    EXPECT_EQ(strEven, strPlain);
}

TEST(SignedContainer, NameAndKeyAreBound)
{
    std::string strFile = Signed();
    // The signature covers the file name byte for byte. A different name, a change of case only,
    // an empty name or another key's modulus are each refused.
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Open(strFile, "InstallConfig_CN.ini", SharedKey().Key()));
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Open(strFile, "installconfig_en.ini", SharedKey().Key()));
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Open(strFile, "", SharedKey().Key()));
    CKeyDir other;
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, Open(strFile, NAME, other.Key()));
}

TEST(SignedContainer, ChangedBytes)
{
    const std::string strFile = Signed();
    // Index of the first filler byte: header plus the 74 plain bytes.
    const size_t nPlainEnd = SIGNED_HEADER_SIZE + PLAIN.size();
    struct {
        const char* pszWhere;
        size_t nOffset;
        bool bAccepted;
    } const CASES[] = {
        {"unread word at 0", 0, false},   {"key", 8, false},
        {"key length", 40, false},        {"plain length", 48, false},
        {"time stamp", 56, false},        {"zero area", 200, false},
        {"first document byte", 256, false}, {"last document byte", nPlainEnd - 1, false},
        {"first filler byte", nPlainEnd, true}, {"last filler byte", SIGNED_HEADER_SIZE + 79, true},
        {"signature", SIGNED_HEADER_SIZE + 80 + 64, false},
    };
    // Filler bytes past the plain length lie outside the signed range, so changing them is
    // accepted. Every other byte tried breaks the open, including bytes of the header, the
    // document and the signature.
    for (const auto& c : CASES) {
        std::string strChanged = strFile;
        strChanged[c.nOffset] ^= 0x01;
        EXPECT_EQ(c.bAccepted, Open(strChanged, NAME, SharedKey().Key()) == SIGNED_OK) << c.pszWhere;
    }
}

// A container with a header of the caller's choosing, validly signed, so that a
// refusal shows the header rule and not the signature.
std::string Crafted(uint32_t u4KeyLength, uint32_t u4Plain, uint32_t u4Body, uint32_t u4Reserved4 = 0,
                    uint32_t u4Reserved44 = 0)
{
    // Builds the header itself, with key bytes 0x30 + i in the first u4KeyLength places of the
    // 32-byte field at offset 8. The signature is made over SHA-1 of NAME, the header and the
    // first min(u4Plain, u4Body) body bytes before enciphering, so the signed range is the name,
    // the header and the plain text.
    std::string strHeader(SIGNED_HEADER_SIZE, '\0');
    uint8_t* p = (uint8_t*)&strHeader[0];
    for (int i = 0; i < 32; ++i)
        p[8 + i] = (uint8_t)(i < (int)u4KeyLength ? 0x30 + i : 0);
    StoreLe32(p + 4, u4Reserved4);
    StoreLe32(p + 40, u4KeyLength);
    StoreLe32(p + 44, u4Reserved44);
    StoreLe32(p + 48, u4Plain);
    StoreLe32(p + 52, u4Body);
    std::string strBody = PseudoRandom(u4Body, 3);
    // The min keeps substr in range when the plain length exceeds the body. For example,
    // Crafted(16, 49, 48) signs only the 48 body bytes.
    std::string strCovered = strHeader + strBody.substr(0, std::min(u4Plain, u4Body));

    EVP_PKEY* pKey = nullptr;
    std::string strError;
    EXPECT_TRUE(LoadPrivateKey(SharedKey().PrivatePath(), pKey, strError));
    unsigned char abDigest[20];
    unsigned int nDigest = 0;
    std::string strSigned = NAME + strCovered;
    EVP_Digest(strSigned.data(), strSigned.size(), abDigest, &nDigest, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new(pKey, nullptr);
    EVP_PKEY_sign_init(pCtx);
    EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(pCtx, EVP_sha1());
    // 128 bytes, matching the shared 1024-bit key.
    size_t nSignature = 128;
    std::string strSignature(128, '\0');
    EXPECT_EQ(1, EVP_PKEY_sign(pCtx, (unsigned char*)&strSignature[0], &nSignature, abDigest, 20));
    EVP_PKEY_CTX_free(pCtx);
    EVP_PKEY_free(pKey);

    // The body is enciphered only for key lengths of 1 to 32; other lengths leave it as is, and
    // the header is expected to be refused first.
    if (u4KeyLength >= 1 && u4KeyLength <= 32) {
        Rc4State rc4;
        Rc4SetKey(&rc4, p + 8, u4KeyLength);
        Rc4Crypt(&rc4, (uint8_t*)&strBody[0], u4Body);
    }
    return strHeader + strBody + strSignature;
}

TEST(SignedContainer, MalformedHeaders)
{
    const PublicKey& key = SharedKey().Key();
    // Accepted: key lengths 1, 16 and 32, an empty body, and a plain length equal to the body
    // length.
    EXPECT_EQ(SIGNED_OK, Open(Crafted(16, 40, 48), NAME, key));
    EXPECT_EQ(SIGNED_OK, Open(Crafted(1, 40, 48), NAME, key));
    EXPECT_EQ(SIGNED_OK, Open(Crafted(32, 40, 48), NAME, key));
    EXPECT_EQ(SIGNED_OK, Open(Crafted(16, 0, 0), NAME, key));
    EXPECT_EQ(SIGNED_OK, Open(Crafted(16, 48, 48), NAME, key));

    // A key length of 0 would divide by zero in the key schedule; above 32 it reads past the key field.
    EXPECT_EQ(SIGNED_BAD_HEADER, Open(Crafted(0, 40, 48), NAME, key));
    EXPECT_EQ(SIGNED_BAD_HEADER, Open(Crafted(33, 40, 48), NAME, key));
    EXPECT_EQ(SIGNED_BAD_HEADER, Open(Crafted(0xFFFFFFFF, 40, 48), NAME, key));
    // A plain length past the body would sign (and hand out) the signature's own bytes.
    EXPECT_EQ(SIGNED_BAD_LENGTHS, Open(Crafted(16, 49, 48), NAME, key));
    EXPECT_EQ(SIGNED_BAD_LENGTHS, Open(Crafted(16, 0xFFFFFFFF, 48), NAME, key));
    // A nonzero word at offset 4, or at offset 44, is refused as a bad header.
    EXPECT_EQ(SIGNED_BAD_HEADER, Open(Crafted(16, 40, 48, 1, 0), NAME, key));
    EXPECT_EQ(SIGNED_BAD_HEADER, Open(Crafted(16, 40, 48, 0, 0x80000000), NAME, key));

    std::string strFile = Signed();
    // The file must be exactly header + body + signature long. One byte more or less gives
    // SIGNED_BAD_SIZE, while 255 bytes, less than the header, gives SIGNED_TOO_SHORT.
    EXPECT_EQ(SIGNED_BAD_SIZE, Open(strFile + "x", NAME, key));
    EXPECT_EQ(SIGNED_BAD_SIZE, Open(strFile.substr(0, strFile.size() - 1), NAME, key));
    EXPECT_EQ(SIGNED_BAD_SIZE, Open(strFile.substr(0, 256), NAME, key));
    EXPECT_EQ(SIGNED_TOO_SHORT, Open(strFile.substr(0, 255), NAME, key));
    // A body length that wraps 32 bits in size arithmetic.
    std::string strWrap = strFile;
    // 256 + 0xFFFFFFFF + 128 wraps to 383 in 32 bits. That differs from the file's 464 bytes (256
    // + 80 + 128), so the size check refuses it.
    StoreLe32((uint8_t*)&strWrap[52], 0xFFFFFFFF);
    EXPECT_EQ(SIGNED_BAD_SIZE, Open(strWrap, NAME, key));
}

TEST(SignedContainer, PublicKeyFileFormat)
{
    const std::string strGood = SharedKey().PublicFile();
    // "VPK1", modulus length at offset 4 (low byte) and 5 (high byte), exponent length at 6, the
    // 128-byte modulus from offset 8, then the 3-byte exponent. The file derived from the private
    // key must be identical.
    ASSERT_EQ(8u + 128 + 3, strGood.size());
    EXPECT_EQ("VPK1", strGood.substr(0, 4));
    std::string strFromPrivate, strError;
    ASSERT_TRUE(PublicKeyFileOf(SharedKey().PrivatePath(), strFromPrivate, strError)) << strError;
    EXPECT_EQ(strGood, strFromPrivate);

    struct {
        const char* pszCase;
        size_t nOffset;  // byte to set, or npos for a size change
        int nValue;
    } const CASES[] = {
        {"magic", 0, 'X'}, {"modulus length 100", 4, 100}, {"modulus length high byte", 5, 1},
        {"exponent length 0", 6, 0}, {"exponent length 5", 6, 5}, {"leading zero in modulus", 8, 0},
        {"even modulus", 8 + 127, 0x10},
    };
    PublicKey key;
    EXPECT_TRUE(ParsePublicKey((const uint8_t*)strGood.data(), strGood.size(), key));
    // Each case changes one byte of a good file, and every result must be refused. Offset 8 is the
    // modulus's first byte and 8 + 127 its last, so setting that last byte to 0x10 makes the
    // modulus even.
    for (const auto& c : CASES) {
        std::string strBad = strGood;
        strBad[c.nOffset] = (char)c.nValue;
        EXPECT_FALSE(ParsePublicKey((const uint8_t*)strBad.data(), strBad.size(), key)) << c.pszCase;
    }
    // A file one byte short, one byte long, or null with length 0 is refused as well.
    EXPECT_FALSE(ParsePublicKey((const uint8_t*)strGood.data(), strGood.size() - 1, key));
    EXPECT_FALSE(ParsePublicKey((const uint8_t*)(strGood + "x").data(), strGood.size() + 1, key));
    EXPECT_FALSE(ParsePublicKey(nullptr, 0, key));
}

TEST(SignedContainer, KeyFiles)
{
    const CKeyDir& key = SharedKey();
    struct stat st;
    ASSERT_EQ(0, stat(key.PrivatePath().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);  // the signing key is the owner's alone
    std::string strBefore = ReadAll(key.PrivatePath()), strError;
    // Generating into a folder that already holds keys fails with an "exists" message and leaves
    // the private key file unchanged; a 512-bit size is refused.
    EXPECT_FALSE(GenerateKeyFiles(key.Dir() + "/key", 1024, strError));
    EXPECT_NE(std::string::npos, strError.find("exists"));
    EXPECT_EQ(strBefore, ReadAll(key.PrivatePath()));
    EXPECT_FALSE(GenerateKeyFiles(key.Dir() + "/other", 512, strError));

    EVP_PKEY* pKey = nullptr;
    // The public file is not taken as a private key, and neither is a missing path.
    EXPECT_FALSE(LoadPrivateKey(key.PublicPath(), pKey, strError));
    EXPECT_FALSE(LoadPrivateKey(key.Dir() + "/missing", pKey, strError));
}

TEST(SignedContainer, LargerKeysSignWithLongerSignatures)
{
    // A 2048-bit key gives a 256-byte signature after the same 80-byte body. Opened with the
    // 1024-bit key, the expected size differs, so the file is refused on its size.
    CKeyDir big(2048);
    std::string strFile, strError;
    ASSERT_TRUE(BuildSignedLanguage(PLAIN, NAME, big.PrivatePath(), strFile, strError)) << strError;
    EXPECT_EQ(SIGNED_HEADER_SIZE + 80 + 256, strFile.size());
    std::string strPlain;
    EXPECT_EQ(SIGNED_OK, Open(strFile, NAME, big.Key(), &strPlain));
    EXPECT_EQ(PLAIN, strPlain);
    EXPECT_EQ(SIGNED_BAD_SIZE, Open(strFile, NAME, SharedKey().Key()));
}

TEST(SignedContainer, SignLanguageFileWritesTheNameItSigned)
{
    const CKeyDir& key = SharedKey();
    std::string strError;
    std::string strOut = key.Dir() + "/InstallConfig_TC.ini";
    // The name that is signed is the output file's base name, so the file opens under that name.
    ASSERT_TRUE(SignLanguageFile(PLAIN, strOut, key.PrivatePath(), strError)) << strError;
    EXPECT_EQ(SIGNED_OK, Open(ReadAll(strOut), "InstallConfig_TC.ini", key.Key()));

    // A non-ASCII name needs the installer's code page; it is signed in that code page.
    std::string strChinese = key.Dir() + "/\xe8\xaf\xad\xe8\xa8\x80.ini";  // "语言.ini" in UTF-8
    // A non-ASCII name is refused unless a code page is given. With code page 936 the name is
    // signed as that code page's bytes, and those bytes must be passed to open the file.
    EXPECT_FALSE(SignLanguageFile(PLAIN, strChinese, key.PrivatePath(), strError));
    ASSERT_TRUE(SignLanguageFile(PLAIN, strChinese, key.PrivatePath(), 936, strError)) << strError;
    EXPECT_EQ(SIGNED_OK, Open(ReadAll(strChinese), "\xd3\xef\xd1\xd4.ini", key.Key()));  // GBK bytes

    // An empty document, a missing private key and an output folder that does not exist each make
    // signing fail.
    EXPECT_FALSE(SignLanguageFile("", key.Dir() + "/empty.ini", key.PrivatePath(), strError));
    EXPECT_FALSE(SignLanguageFile(PLAIN, key.Dir() + "/x.ini", key.Dir() + "/missing.key", strError));
    EXPECT_FALSE(SignLanguageFile(PLAIN, key.Dir() + "/no/such/dir/x.ini", key.PrivatePath(), strError));
}

}  // namespace
