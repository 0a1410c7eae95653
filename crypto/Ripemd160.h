// RIPEMD-160 (Dobbertin, Bosselaers, Preneel 1996).
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t RIPEMD160_DIGEST_SIZE = 20;
const size_t RIPEMD160_CHAIN_SIZE = 20;  // chaining value: five little-endian words

struct Ripemd160State {
    uint32_t au4H[5];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[64];
    uint32_t u4Used;
};

// pInitial null: the standard initial value; else RIPEMD160_CHAIN_SIZE bytes.
void Ripemd160Init(Ripemd160State& state, const uint8_t* pInitial);
void Ripemd160Update(Ripemd160State& state, const uint8_t* pData, size_t nLength);
void Ripemd160Final(Ripemd160State& state, uint8_t* pDigest);
