// SHA-512 and SHA-384 (FIPS 180-4): one compression, two initial values.
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t SHA384_DIGEST_SIZE = 48;
const size_t SHA512_DIGEST_SIZE = 64;
const size_t SHA512_CHAIN_SIZE = 64;  // chaining value of both: eight big-endian 64-bit words

struct Sha512State {
    uint64_t au8H[8];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[128];
    uint32_t u4Used;
    uint32_t u4DigestSize;  // 48 or 64
};

// pInitial null: the standard initial value of the chosen size; else SHA512_CHAIN_SIZE bytes.
void Sha512Init(Sha512State& state, const uint8_t* pInitial);
void Sha384Init(Sha512State& state, const uint8_t* pInitial);
void Sha512Update(Sha512State& state, const uint8_t* pData, size_t nLength);
// Writes u4DigestSize bytes.
void Sha512Final(Sha512State& state, uint8_t* pDigest);
