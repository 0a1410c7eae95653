/*
 * An RSA signature is checked by raising it to the public exponent modulo the modulus. The result
 * must be 00 01, at least MIN_PADDING 0xFF bytes, then 00. The supplied digest must match the
 * block's last u4DigestLength bytes, which lie wholly after that separator.
 */
#include "crypto/Rsa.h"

#include <string.h>

#include "crypto/BigNum.h"
#include "crypto/CryptoResult.h"

namespace {

const uint32_t MIN_PADDING = 8;  // 0xFF bytes after 00 01

}  // namespace

uint32_t RsaVerify(uint16_t u2ModulusLength, const uint8_t* pModulus, const uint8_t* pExponent,
                   uint32_t u4ExponentLength, const uint8_t* pDigest, uint32_t u4DigestLength,
                   const uint8_t* pSignature, uint32_t u4SignatureLength)
{
    if (!pModulus || !pExponent || !pDigest || !pSignature)
        return OV_E_INVALID_PARAMETER;
    if (u2ModulusLength == 0 || u4ExponentLength == 0 || u4DigestLength == 0 || u4SignatureLength == 0)
        return OV_E_INVALID_PARAMETER;
    // The signature must be exactly as long as the modulus.
    if (u4SignatureLength != u2ModulusLength || u4SignatureLength < u4DigestLength)
        return OV_E_INVALID_PARAMETER;
    if (u2ModulusLength != 128 && u2ModulusLength != 256 && u2ModulusLength != 512)
        return OV_E_INVALID_PARAMETER;
    if (u4ExponentLength > 4)
        return OV_E_INVALID_PARAMETER;

    uint32_t u4Exponent = 0;
    for (uint32_t i = 0; i < u4ExponentLength; ++i)
        u4Exponent = (u4Exponent << 8) | pExponent[i];
    if (u4Exponent < RSA_MIN_PUBLIC_EXPONENT)
        return OV_E_INVALID_PARAMETER;

    uint8_t abBlock[BIGNUM_MAX_BYTES];
    const uint32_t n = u2ModulusLength;
    // ModExp fails when the signature is not below the modulus. That case counts as a bad
    // signature, not a bad parameter.
    if (!ModExp(pModulus, n, pSignature, u4Exponent, abBlock))
        return OV_E_BAD_SIGNATURE;

    if (abBlock[0] != 0x00 || abBlock[1] != 0x01)
        return OV_E_BAD_SIGNATURE;
    uint32_t u4Pos = 2;
    while (u4Pos < n && abBlock[u4Pos] == 0xFF)
        ++u4Pos;
    // u4Pos - 2 counts the 0xFF bytes. A block that is all 0xFF to the end fails at u4Pos >= n.
    if (u4Pos - 2 < MIN_PADDING || u4Pos >= n || abBlock[u4Pos] != 0x00)
        return OV_E_BAD_SIGNATURE;
    // The digest must lie wholly after the separator, not overlap the padding.
    if (n - (u4Pos + 1) < u4DigestLength)
        return OV_E_BAD_SIGNATURE;
    // The digest is compared against the block's tail. Example: n 256 with a 32-byte digest
    // compares bytes 224 to 255.
    if (memcmp(abBlock + n - u4DigestLength, pDigest, u4DigestLength) != 0)
        return OV_E_BAD_SIGNATURE;
    return 0;
}
