/*
 * Makes, loads and encodes the RSA keys that sign language files, using OpenSSL's EVP_PKEY
 * interface. GenerateKeyFiles makes a key, encodes its public half with EncodePublicKey, and
 * writes the PEM private key and the binary public key through WriteNewFile. LoadPrivateKey reads
 * a PEM key, and PublicKeyFileOf feeds that key to EncodePublicKey. LoadPrivateKey and
 * EncodePublicKey both pass the public exponent through CheckPublicExponent, so a key below
 * RSA_MIN_PUBLIC_EXPONENT is refused both when it is made and when it is loaded.
 */
#include "tools/pack/KeyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "crypto/PublicKey.h"
#include "crypto/Rsa.h"

namespace {

// Formats the oldest queued OpenSSL error, then clears the whole queue so a later call does not
// report a stale error.
std::string OpenSslError()
{
    unsigned long nCode = ERR_get_error();
    if (!nCode)
        return "unknown error";
    char szText[256];
    ERR_error_string_n(nCode, szText, sizeof(szText));
    ERR_clear_error();
    return szText;
}

// write may take fewer bytes than asked, so the loop resumes at nDone. EINTR is retried; a zero or
// negative result otherwise fails.
bool WriteAll(int nFd, const std::string& strData)
{
    size_t nDone = 0;
    while (nDone < strData.size()) {
        ssize_t n = write(nFd, strData.data() + nDone, strData.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += (size_t)n;
    }
    return true;
}

// Writes a new file with the given mode (the mode applies on creation).
bool WriteNewFile(const std::string& strPath, const std::string& strData, mode_t mode, bool bExclusive,
                  std::string& strError)
{
    // Exclusive creation fails when the file exists; otherwise an existing file is truncated and
    // keeps its old mode.
    int nFlags = O_WRONLY | O_CREAT | (bExclusive ? O_EXCL : O_TRUNC);
    int nFd = open(strPath.c_str(), nFlags, mode);
    if (nFd < 0) {
        strError = "cannot create '" + strPath + "': " + strerror(errno);
        return false;
    }
    bool bOk = WriteAll(nFd, strData);
    if (close(nFd) != 0)
        bOk = false;
    if (!bOk) {
        strError = "cannot write '" + strPath + "'";
        // The file is removed on any write or close failure, including a pre-existing file that
        // was just truncated.
        unlink(strPath.c_str());
    }
    return bOk;
}

// Creates each prefix that ends at a '/', then the whole path. For example, "a/b/c" runs mkdir on
// "a", "a/b" and "a/b/c". The empty prefix before a leading '/' is skipped, and EEXIST is
// accepted. The loop ends once nPos passes the end, after the last segment.
bool MakeDirectories(const std::string& strDir, std::string& strError)
{
    std::string strPath;
    size_t nPos = 0;
    while (nPos <= strDir.size()) {
        size_t nNext = strDir.find('/', nPos);
        if (nNext == std::string::npos)
            nNext = strDir.size();
        strPath = strDir.substr(0, nNext);
        if (!strPath.empty() && mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST) {
            strError = "cannot create folder '" + strPath + "': " + strerror(errno);
            return false;
        }
        nPos = nNext + 1;
    }
    return true;
}

// The installer refuses keys with a small public exponent (crypto/Rsa.h says why);
// so does every command that would sign with one or carry its public half.
bool CheckPublicExponent(const BIGNUM* pExponent, std::string& strError)
{
    // A failed BN_new also gives false, with the same message.
    BIGNUM* pMin = BN_new();
    bool bOk = pMin && BN_set_word(pMin, RSA_MIN_PUBLIC_EXPONENT) && BN_cmp(pExponent, pMin) >= 0;
    BN_free(pMin);
    if (!bOk) {
        // BN_bn2dec may return null, in which case "?" stands in its place in the message.
        char* pszDecimal = BN_bn2dec(pExponent);
        strError = std::string("the RSA public exponent is ") + (pszDecimal ? pszDecimal : "?") +
                   "; the installer takes only " + std::to_string(RSA_MIN_PUBLIC_EXPONENT) +
                   " or more (make a key with vantor-pack keygen)";
        OPENSSL_free(pszDecimal);
    }
    return bOk;
}

// Big-endian with no leading zero bytes; a zero number gives an empty string, and BN_bn2bin is
// then skipped.
std::string BigNumBytes(const BIGNUM* pNumber)
{
    std::string strBytes(BN_num_bytes(pNumber), '\0');
    if (!strBytes.empty())
        BN_bn2bin(pNumber, (unsigned char*)&strBytes[0]);
    return strBytes;
}

}  // namespace

bool EncodePublicKey(const EVP_PKEY* pKey, std::string& strPublicKeyFile, std::string& strError)
{
    BIGNUM* pN = nullptr;
    BIGNUM* pE = nullptr;
    // EVP_PKEY_get_bn_param allocates each BIGNUM, so both are freed on every path.
    if (EVP_PKEY_get_base_id(pKey) != EVP_PKEY_RSA || !EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_N, &pN) ||
        !EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_E, &pE)) {
        BN_free(pN);
        BN_free(pE);
        strError = "not an RSA key";
        return false;
    }
    std::string strModulus = BigNumBytes(pN);
    std::string strExponent = BigNumBytes(pE);
    bool bExponentOk = CheckPublicExponent(pE, strError);
    BN_free(pN);
    BN_free(pE);
    if (!bExponentOk)
        return false;
    size_t nModulus = strModulus.size();
    // Checks the modulus length in bytes after BigNumBytes has dropped leading zeros; for example,
    // a 2048-bit modulus gives 256.
    if (nModulus != 128 && nModulus != 256 && nModulus != 512) {
        strError = "the RSA modulus must have 1024, 2048 or 4096 bits";
        return false;
    }
    // For example, 65537 needs 3 bytes (01 00 01).
    if (strExponent.empty() || strExponent.size() > 4) {
        strError = "the RSA public exponent must fit in 4 bytes";
        return false;
    }
    // Layout is 4 magic bytes, a 2-byte little-endian modulus length (256 is 00 01), a 1-byte
    // exponent length with a zero high byte, then the modulus and the exponent. A 2048-bit key
    // with 65537 gives 8 + 256 + 3 = 267 bytes.
    strPublicKeyFile.assign((const char*)PUBLIC_KEY_MAGIC, 4);
    strPublicKeyFile += (char)(nModulus & 0xFF);
    strPublicKeyFile += (char)(nModulus >> 8);
    strPublicKeyFile += (char)strExponent.size();
    strPublicKeyFile += '\0';
    strPublicKeyFile += strModulus;
    strPublicKeyFile += strExponent;
    return true;
}

bool LoadPrivateKey(const std::string& strPath, EVP_PKEY*& pKey, std::string& strError)
{
    pKey = nullptr;
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) {
        strError = "cannot open private key '" + strPath + "': " + strerror(errno);
        return false;
    }
    // No password callback or passphrase is given, so only an unencrypted PEM key loads.
    pKey = PEM_read_PrivateKey(pFile, nullptr, nullptr, nullptr);
    fclose(pFile);
    if (!pKey) {
        strError = "'" + strPath + "' is not a private key file: " + OpenSslError();
        return false;
    }
    if (EVP_PKEY_get_base_id(pKey) != EVP_PKEY_RSA) {
        EVP_PKEY_free(pKey);
        pKey = nullptr;
        strError = "'" + strPath + "' is not an RSA key";
        return false;
    }
    BIGNUM* pE = nullptr;
    std::string strExponentError = "no public exponent";
    // The default text is kept when the exponent cannot be read; CheckPublicExponent replaces it
    // when the exponent is too small.
    bool bOk = EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_E, &pE) && CheckPublicExponent(pE, strExponentError);
    BN_free(pE);
    if (!bOk) {
        EVP_PKEY_free(pKey);
        pKey = nullptr;
        strError = "'" + strPath + "': " + strExponentError;
        return false;
    }
    return true;
}

// Loads, encodes and frees the key; nothing is returned to the caller but the bytes.
bool PublicKeyFileOf(const std::string& strPrivateKeyPath, std::string& strPublicKeyFile, std::string& strError)
{
    EVP_PKEY* pKey = nullptr;
    if (!LoadPrivateKey(strPrivateKeyPath, pKey, strError))
        return false;
    bool bOk = EncodePublicKey(pKey, strPublicKeyFile, strError);
    EVP_PKEY_free(pKey);
    return bOk;
}

bool GenerateKeyFiles(const std::string& strDir, unsigned int nBits, std::string& strError)
{
    if (nBits != 1024 && nBits != 2048 && nBits != 4096) {
        strError = "key size must be 1024, 2048 or 4096 bits";
        return false;
    }
    if (!MakeDirectories(strDir, strError))
        return false;
    std::string strPrivatePath = strDir + "/" + PRIVATE_KEY_FILE_NAME;
    std::string strPublicPath = strDir + "/" + PUBLIC_KEY_FILE_NAME;
    struct stat st;
    // Checked before the costly key generation; the exclusive open below refuses the file again if
    // it appears in between.
    if (stat(strPrivatePath.c_str(), &st) == 0) {
        strError = "'" + strPrivatePath + "' exists; a signing key is never replaced";
        return false;
    }

    EVP_PKEY* pKey = EVP_RSA_gen(nBits);
    if (!pKey) {
        strError = "RSA key generation failed: " + OpenSslError();
        return false;
    }
    std::string strPublic, strPem;
    bool bOk = EncodePublicKey(pKey, strPublic, strError);
    if (bOk) {
        BIO* pBio = BIO_new(BIO_s_mem());
        // Null cipher arguments write the key unencrypted.
        if (pBio && PEM_write_bio_PrivateKey(pBio, pKey, nullptr, nullptr, 0, nullptr, nullptr)) {
            char* pData = nullptr;
            long nLength = BIO_get_mem_data(pBio, &pData);
            // The memory BIO owns pData, so the bytes are copied before BIO_free.
            strPem.assign(pData, (size_t)nLength);
        } else {
            strError = "cannot encode the private key: " + OpenSslError();
            bOk = false;
        }
        BIO_free(pBio);
    }
    EVP_PKEY_free(pKey);
    // The private key is readable by its owner only; it is made exclusively, so
    // nothing else can have opened it in between.
    bOk = bOk && WriteNewFile(strPrivatePath, strPem, 0600, true, strError);
    if (bOk && !WriteNewFile(strPublicPath, strPublic, 0644, false, strError)) {
        // A failed public write removes the new private key, so no half pair is left behind.
        unlink(strPrivatePath.c_str());
        bOk = false;
    }
    // Wipes the PEM text held in memory before the string is released.
    OPENSSL_cleanse(&strPem[0], strPem.size());
    return bOk;
}
