// SM3 (GB/T 32905-2016).
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t SM3_DIGEST_SIZE = 32;
const size_t SM3_CHAIN_SIZE = 32;  // chaining value: eight big-endian words

struct Sm3State {
    uint32_t au4V[8];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[64];
    uint32_t u4Used;
};

// pInitial null: the standard initial value; else SM3_CHAIN_SIZE bytes.
void Sm3Init(Sm3State& state, const uint8_t* pInitial);
void Sm3Update(Sm3State& state, const uint8_t* pData, size_t nLength);
void Sm3Final(Sm3State& state, uint8_t* pDigest);
