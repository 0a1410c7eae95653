// SHA-256 (FIPS 180-4).
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t SHA256_DIGEST_SIZE = 32;
const size_t SHA256_CHAIN_SIZE = 32;  // chaining value: eight big-endian words

struct Sha256State {
    uint32_t au4H[8];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[64];
    uint32_t u4Used;
};

// pInitial null: the standard initial value; else SHA256_CHAIN_SIZE bytes.
void Sha256Init(Sha256State& state, const uint8_t* pInitial);
void Sha256Update(Sha256State& state, const uint8_t* pData, size_t nLength);
void Sha256Final(Sha256State& state, uint8_t* pDigest);
