/*
 * Builds the signed, RC4-enciphered container of a language document and writes it out.
 * SignLanguageFile turns OUT's base name into the name bytes that are signed, either ASCII or
 * converted to a code page. WriteSigned refuses an empty name and writes what BuildSignedLanguage
 * returns. BuildSignedLanguage fills a header with the key, the lengths and a FILETIME time stamp,
 * signs name + header + plain text with RSA over SHA-1, then enciphers the zero-padded text.
 * ResolveSigningTime turns the command's option or SOURCE_DATE_EPOCH into the seconds that
 * LangSignOptions carries.
 */
#include "tools/pack/LangSigner.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "crypto/ByteOrder.h"
#include "crypto/Rc4.h"
#include "tools/pack/HostFile.h"
#include "crypto/SignedContainer.h"
#include "tools/pack/CodePage.h"
#include "tools/pack/KeyFile.h"

namespace {

const uint32_t KEY_LENGTH = 16;
const uint32_t BODY_ALIGN = 16;
// The time stamp is stored as this offset plus the seconds times 10,000,000.
const uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
// Placed first in the digest input, so the derived key is tied to this use.
const char KEY_DERIVATION_LABEL[] = "vantor-pack language file key";

// Used by the overloads without options, so their output differs on every run.
LangSignOptions FreshOptions()
{
    LangSignOptions options;
    options.bRandomKey = true;
    options.u8UnixTime = (uint64_t)time(nullptr);
    return options;
}

// A 4-byte little-endian length, then the bytes; for example, "ab" becomes 02 00 00 00 'a' 'b'.
void AppendField(std::string& strTo, const std::string& strField)
{
    uint8_t abLength[4];
    StoreLe32(abLength, (uint32_t)strField.size());
    strTo.append((const char*)abLength, 4);
    strTo += strField;
}

// The RC4 key that follows from the inputs: each field length-prefixed, so no two
// different inputs run together into the same digest input.
bool DeriveKey(EVP_PKEY* pKey, const std::string& strAnsiName, const std::string& strPlain, uint8_t* pKeyOut,
               std::string& strError)
{
    // Hashing the public key file makes different signing keys give different RC4 keys for the
    // same document and name.
    std::string strPublic;
    if (!EncodePublicKey(pKey, strPublic, strError))
        return false;
    std::string strInput;
    AppendField(strInput, KEY_DERIVATION_LABEL);
    AppendField(strInput, strPublic);
    AppendField(strInput, strAnsiName);
    AppendField(strInput, strPlain);
    unsigned char abDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    // SHA-256 gives 32 bytes, and the first 16 become the key.
    if (!EVP_Digest(strInput.data(), strInput.size(), abDigest, &nDigest, EVP_sha256(), nullptr) ||
        nDigest < KEY_LENGTH) {
        strError = "SHA-256 failed";
        return false;
    }
    memcpy(pKeyOut, abDigest, KEY_LENGTH);
    return true;
}

// PKCS #1 v1.5 signature over SHA-1 of the data; as long as the modulus.
bool SignSha1(EVP_PKEY* pKey, const std::string& strData, std::string& strSignature, std::string& strError)
{
    unsigned char abDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (!EVP_Digest(strData.data(), strData.size(), abDigest, &nDigest, EVP_sha1(), nullptr)) {
        strError = "SHA-1 failed";
        return false;
    }
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new(pKey, nullptr);
    size_t nSignature = 0;
    // The first EVP_PKEY_sign call has a null output and only reports the signature size; the
    // second call signs. Setting SHA-1 as the signature digest makes OpenSSL add the DigestInfo
    // for the precomputed hash.
    bool bOk = pCtx && EVP_PKEY_sign_init(pCtx) > 0 && EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING) > 0 &&
               EVP_PKEY_CTX_set_signature_md(pCtx, EVP_sha1()) > 0 &&
               EVP_PKEY_sign(pCtx, nullptr, &nSignature, abDigest, nDigest) > 0;
    if (bOk) {
        strSignature.assign(nSignature, '\0');
        bOk = EVP_PKEY_sign(pCtx, (unsigned char*)&strSignature[0], &nSignature, abDigest, nDigest) > 0;
        // Trims the string to the length actually written.
        strSignature.resize(nSignature);
    }
    EVP_PKEY_CTX_free(pCtx);
    if (!bOk) {
        char szText[256];
        ERR_error_string_n(ERR_get_error(), szText, sizeof(szText));
        ERR_clear_error();
        strError = std::string("signing failed: ") + szText;
    }
    return bOk;
}

// Splits at either separator; for example, "out\\fr.xml" gives "fr.xml". A path that ends in a
// separator gives an empty name, which WriteSigned refuses.
std::string BaseName(const std::string& strPath)
{
    size_t nPos = strPath.find_last_of("/\\");
    return nPos == std::string::npos ? strPath : strPath.substr(nPos + 1);
}


bool WriteSigned(const std::string& strPlain, const std::string& strOutPath, const std::string& strAnsiName,
                 const std::string& strPrivateKeyPath, const LangSignOptions& options, std::string& strError)
{
    if (strAnsiName.empty()) {
        strError = "'" + strOutPath + "' has no file name";
        return false;
    }
    std::string strContainer;
    return BuildSignedLanguage(strPlain, strAnsiName, strPrivateKeyPath, options, strContainer, strError) &&
           WriteWholeFile(strOutPath, strContainer, strError);
}

}  // namespace

bool ResolveSigningTime(const char* pszValue, uint64_t& u8UnixTime, std::string& strError)
{
    // Names the source of the value in the error message.
    std::string strWhat = "--timestamp";
    if (!pszValue) {
        pszValue = getenv("SOURCE_DATE_EPOCH");
        // An unset or empty SOURCE_DATE_EPOCH means time 0.
        if (!pszValue || !*pszValue) {
            u8UnixTime = 0;
            return true;
        }
        strWhat = "SOURCE_DATE_EPOCH";
    } else if (!strcmp(pszValue, "now")) {
        u8UnixTime = (uint64_t)time(nullptr);
        return true;
    }
    const std::string strText = pszValue;
    // Digits only: strtoull alone would take a sign, blanks or "0x".
    bool bDigits = !strText.empty() && strText.size() <= 20 &&
                   strText.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    unsigned long long u8Value = bDigits ? strtoull(strText.c_str(), nullptr, 10) : 0;
    // The 20-digit cap and ERANGE catch values beyond 64 bits, and MAX_SIGNING_TIME bounds the
    // rest. For example, "1700000000" is accepted, while "-1", " 5" and "0x10" fail the digit
    // test.
    if (!bDigits || errno == ERANGE || u8Value > MAX_SIGNING_TIME) {
        strError = strWhat + " is '" + strText + "', not " + (strWhat == "--timestamp" ? "'now' or " : "") +
                   "a number of seconds since 1970-01-01 (at most " + std::to_string(MAX_SIGNING_TIME) + ")";
        return false;
    }
    u8UnixTime = u8Value;
    return true;
}

bool BuildSignedLanguage(const std::string& strPlain, const std::string& strAnsiName,
                         const std::string& strPrivateKeyPath, std::string& strContainer, std::string& strError)
{
    return BuildSignedLanguage(strPlain, strAnsiName, strPrivateKeyPath, FreshOptions(), strContainer, strError);
}

bool BuildSignedLanguage(const std::string& strPlain, const std::string& strAnsiName,
                         const std::string& strPrivateKeyPath, const LangSignOptions& options,
                         std::string& strContainer, std::string& strError)
{
    if (strPlain.empty()) {
        strError = "the language document is empty";
        return false;
    }
    // This limit keeps the body length, rounded up to 16, below 2^31.
    if (strPlain.size() > 0x7FFFFFFF - BODY_ALIGN) {
        strError = "the language document is too large";
        return false;
    }
    if (strAnsiName.size() > 259) {
        strError = "the file name is longer than 259 bytes";
        return false;
    }
    EVP_PKEY* pKey = nullptr;
    if (!LoadPrivateKey(strPrivateKeyPath, pKey, strError))
        return false;

    const uint32_t u4Plain = (uint32_t)strPlain.size();
    // Rounds up to a multiple of 16; for example, 100 gives 112 and 112 stays 112.
    const uint32_t u4Body = (u4Plain + BODY_ALIGN - 1) / BODY_ALIGN * BODY_ALIGN;
    uint8_t abHeader[SIGNED_HEADER_SIZE] = {0};
    // This bound also keeps the FILETIME arithmetic within 64 bits: 253402300799 × 10^7 plus the
    // epoch offset is about 2.5 × 10^18.
    if (options.u8UnixTime > MAX_SIGNING_TIME) {
        EVP_PKEY_free(pKey);
        strError = "the time stamp is later than the year 9999";
        return false;
    }
    // Either way the key is written into the header in the clear.
    if (options.bRandomKey) {
        if (RAND_bytes(abHeader + SIGNED_OFFSET_KEY, KEY_LENGTH) != 1) {
            EVP_PKEY_free(pKey);
            strError = "no random key";
            return false;
        }
    } else if (!DeriveKey(pKey, strAnsiName, strPlain, abHeader + SIGNED_OFFSET_KEY, strError)) {
        EVP_PKEY_free(pKey);
        return false;
    }
    StoreLe32(abHeader + SIGNED_OFFSET_KEY_LENGTH, KEY_LENGTH);
    StoreLe32(abHeader + SIGNED_OFFSET_PLAIN_LENGTH, u4Plain);
    StoreLe32(abHeader + SIGNED_OFFSET_BODY_LENGTH, u4Body);
    StoreLe64(abHeader + SIGNED_OFFSET_TIME, FILETIME_UNIX_EPOCH + options.u8UnixTime * 10000000ULL);

    std::string strHeader((const char*)abHeader, SIGNED_HEADER_SIZE);
    std::string strSignature;
    // The signed bytes are the ANSI name, the whole header (key, lengths and time) and the plain
    // text, joined with no separators; neither the filler nor the enciphered body is signed.
    bool bOk = SignSha1(pKey, strAnsiName + strHeader + strPlain, strSignature, strError);
    EVP_PKEY_free(pKey);
    if (!bOk)
        return false;

    std::string strBody = strPlain;
    // The zero filler is enciphered along with the text.
    strBody.resize(u4Body, '\0');
    Rc4State rc4;
    Rc4SetKey(&rc4, abHeader + SIGNED_OFFSET_KEY, KEY_LENGTH);
    Rc4Crypt(&rc4, (uint8_t*)&strBody[0], u4Body);
    // The signature follows the body and is as long as the modulus, for example 256 bytes for a
    // 2048-bit key.
    strContainer = strHeader + strBody + strSignature;
    return true;
}

bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      unsigned int nCodePage, const LangSignOptions& options, std::string& strError)
{
    // The signed name is only the part after the last separator of OUT.
    std::string strName = BaseName(strOutPath), strAnsiName;
    if (nCodePage == 0) {
        for (unsigned char c : strName) {
            if (c >= 0x80) {
                strError = "'" + strName + "' is not an ASCII name: give the installer's code page";
                return false;
            }
        }
        strAnsiName = strName;
    } else if (!Utf8ToCodePage(strName, nCodePage, strAnsiName, strError)) {
        return false;
    }
    return WriteSigned(strPlain, strOutPath, strAnsiName, strPrivateKeyPath, options, strError);
}

bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      std::string& strError)
{
    // The current time is used here, not SOURCE_DATE_EPOCH, and the RC4 key is random.
    return SignLanguageFile(strPlain, strOutPath, strPrivateKeyPath, 0, FreshOptions(), strError);
}

bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      unsigned int nCodePage, std::string& strError)
{
    // Same as the overload above, but with a code page for non-ASCII names.
    return SignLanguageFile(strPlain, strOutPath, strPrivateKeyPath, nCodePage, FreshOptions(), strError);
}
