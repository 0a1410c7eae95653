/*
 * A VPK1 key blob is checked field by field. Modulus and exponent are copied into the PublicKey
 * only after every check passes, so key is untouched on failure.
 */
#include "crypto/PublicKey.h"

#include <string.h>

#include "crypto/Rsa.h"

bool ParsePublicKey(const uint8_t* pData, size_t nSize, PublicKey& key)
{
    if (!pData || nSize < PUBLIC_KEY_HEADER_SIZE || memcmp(pData, PUBLIC_KEY_MAGIC, 4) != 0)
        return false;
    // The lengths are little-endian: bytes 00 01 give 256.
    uint32_t u4ModulusLength = pData[4] | (pData[5] << 8);
    uint32_t u4ExponentLength = pData[6] | (pData[7] << 8);
    if (u4ModulusLength != 128 && u4ModulusLength != 256 && u4ModulusLength != 512)
        return false;
    if (u4ExponentLength < 1 || u4ExponentLength > 4)
        return false;
    // The exact size match also keeps every later read of modulus and exponent inside nSize.
    if (nSize != PUBLIC_KEY_HEADER_SIZE + u4ModulusLength + u4ExponentLength)
        return false;
    const uint8_t* pModulus = pData + PUBLIC_KEY_HEADER_SIZE;
    if (pModulus[0] == 0 || (pModulus[u4ModulusLength - 1] & 1) == 0)
        return false;
    const uint8_t* pExponent = pModulus + u4ModulusLength;
    uint32_t u4Exponent = 0;
    // The exponent is big-endian: bytes 01 00 01 give 65537.
    for (uint32_t i = 0; i < u4ExponentLength; ++i)
        u4Exponent = (u4Exponent << 8) | pExponent[i];
    if (u4Exponent < RSA_MIN_PUBLIC_EXPONENT)
        return false;

    // Zeroing leaves the modulus and exponent bytes past their lengths at 0.
    memset(&key, 0, sizeof(key));
    key.u2ModulusLength = (uint16_t)u4ModulusLength;
    memcpy(key.abModulus, pModulus, u4ModulusLength);
    key.u4ExponentLength = u4ExponentLength;
    memcpy(key.abExponent, pExponent, u4ExponentLength);
    return true;
}
