// RSA signature check (PKCS #1 v1.5, block type 1).
#pragma once

#include <stdint.h>

// Checks that pSignature (big-endian, as long as the modulus) opens with the public
// key (modulus, exponent: big-endian) to a block 00 01, at least eight FF, 00, ...,
// ending in the digest. The bytes between the 00 and the digest are not examined.
// Returns 0 when valid, OV_E_BAD_SIGNATURE when not, OV_E_INVALID_PARAMETER for a
// null pointer or zero length, a modulus length other than 128, 256 or 512, an
// exponent longer than 4 bytes, or a signature length that differs from the modulus
// length or is shorter than the digest.
uint32_t RsaVerify(uint16_t u2ModulusLength, const uint8_t* pModulus, const uint8_t* pExponent,
                   uint32_t u4ExponentLength, const uint8_t* pDigest, uint32_t u4DigestLength,
                   const uint8_t* pSignature, uint32_t u4SignatureLength);
