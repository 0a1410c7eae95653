// MD5 (RFC 1321).
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t MD5_DIGEST_SIZE = 16;
const size_t MD5_CHAIN_SIZE = 16;  // chaining value: four little-endian words

struct Md5State {
    uint32_t au4H[4];
    uint64_t u8Length;  // bytes fed so far
    uint8_t abBlock[64];
    uint32_t u4Used;
};

// pInitial null: the standard initial value; else MD5_CHAIN_SIZE bytes.
void Md5Init(Md5State& state, const uint8_t* pInitial);
void Md5Update(Md5State& state, const uint8_t* pData, size_t nLength);
void Md5Final(Md5State& state, uint8_t* pDigest);
