// RSA signature check (PKCS #1 v1.5, block type 1).
#pragma once

#include <stdint.h>

// The smallest public exponent taken. The block check leaves the bytes between the
// padding and the digest free, so with a small exponent (3, or 1) a signature can be
// computed without the private key: a plain cube root whose cube starts with the
// padding and ends with the digest. With 65537 that construction does not exist.
const uint32_t RSA_MIN_PUBLIC_EXPONENT = 65537;

// Checks that pSignature (big-endian, as long as the modulus) opens with the public
// key (modulus, exponent: big-endian) to a block 00 01, at least eight FF, 00, ...,
// ending in the digest. The bytes between the 00 and the digest are not examined.
// Returns 0 when valid, OV_E_BAD_SIGNATURE when not, OV_E_INVALID_PARAMETER for a
// null pointer or zero length, a modulus length other than 128, 256 or 512, an
// exponent longer than 4 bytes or below RSA_MIN_PUBLIC_EXPONENT, or a signature
// length that differs from the modulus length or is shorter than the digest.
uint32_t RsaVerify(uint16_t u2ModulusLength, const uint8_t* pModulus, const uint8_t* pExponent,
                   uint32_t u4ExponentLength, const uint8_t* pDigest, uint32_t u4DigestLength,
                   const uint8_t* pSignature, uint32_t u4SignatureLength);
