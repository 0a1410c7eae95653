// SHA-1 (FIPS 180-4).
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t SHA1_DIGEST_SIZE = 20;
const size_t SHA1_CHAIN_SIZE = 20;  // chaining value: five big-endian words

struct Sha1State {
    uint32_t au4H[5];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[64];
    uint32_t u4Used;
};

// pInitial null: the standard initial value; else SHA1_CHAIN_SIZE bytes.
void Sha1Init(Sha1State& state, const uint8_t* pInitial);
void Sha1Update(Sha1State& state, const uint8_t* pData, size_t nLength);
void Sha1Final(Sha1State& state, uint8_t* pDigest);
