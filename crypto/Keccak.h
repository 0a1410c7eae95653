// The Keccak sponge with the 1600-bit permutation: SHA3-224/256/384/512 (FIPS 202)
// and the original Keccak submission's padding, which differ in one pad byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t KECCAK_CHAIN_SIZE = 200;  // starting value: the whole state, lanes little-endian

const uint8_t KECCAK_PAD_SHA3 = 0x06;      // domain bits 01, then the first pad bit
const uint8_t KECCAK_PAD_ORIGINAL = 0x01;  // the first pad bit alone

struct KeccakState {
    uint64_t au8Lane[25];  // lane (x, y) at x + 5 y
    uint32_t u4Rate;       // bytes absorbed per permutation: 200 - 2 * digest size
    uint32_t u4Used;       // bytes of the current block absorbed
    uint32_t u4DigestSize;
    uint8_t u1Pad;
};

// u4DigestSize 28, 32, 48 or 64. pInitial null: the all-zero state; else KECCAK_CHAIN_SIZE bytes.
void KeccakInit(KeccakState& state, uint32_t u4DigestSize, uint8_t u1Pad, const uint8_t* pInitial);
void KeccakUpdate(KeccakState& state, const uint8_t* pData, size_t nLength);
// Writes u4DigestSize bytes.
void KeccakFinal(KeccakState& state, uint8_t* pDigest);
