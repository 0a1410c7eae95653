// Unsigned big-number arithmetic for the RSA public-key operation: just enough
// for s^e mod n with moduli up to 4096 bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t BIGNUM_MAX_BYTES = 512;

// m = s^e mod n. Modulus, base and result are big-endian byte strings of nLength
// bytes (1 to BIGNUM_MAX_BYTES); the result keeps its leading zero bytes.
// False when n is even or 1, when s >= n, or when nLength is out of range.
bool ModExp(const uint8_t* pModulus, size_t nLength, const uint8_t* pBase, uint32_t u4Exponent, uint8_t* pResult);
