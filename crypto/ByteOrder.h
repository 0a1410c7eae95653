// Byte-order and rotation helpers shared by the digests (internal to crypto/).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// n is masked to 0..31. n == 0 returns x directly, because shifting a 32-bit value by 32 is
// undefined in C++.
inline uint32_t Rotl32(uint32_t x, unsigned n)
{
    n &= 31;
    return n ? (x << n) | (x >> (32 - n)) : x;
}

// Right rotation is left rotation by 32 - n. n = 0 gives 32, which Rotl32 masks back to 0.
// Example: Rotr32(x, 8) is Rotl32(x, 24).
inline uint32_t Rotr32(uint32_t x, unsigned n)
{
    return Rotl32(x, 32 - (n & 31));
}

// The 64-bit version works the same way: the mask is 63, and n == 0 avoids a 64-bit shift.
inline uint64_t Rotl64(uint64_t x, unsigned n)
{
    n &= 63;
    return n ? (x << n) | (x >> (64 - n)) : x;
}

inline uint64_t Rotr64(uint64_t x, unsigned n)
{
    return Rotl64(x, 64 - (n & 63));
}

// p[0] is the most significant byte, and four bytes must be readable. Bytes 01 02 03 04 load as
// 0x01020304, while LoadLe32 gives 0x04030201.
inline uint32_t LoadBe32(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline uint32_t LoadLe32(const uint8_t* p)
{
    return ((uint32_t)p[3] << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

// The high word comes from p and the low word from p + 4.
inline uint64_t LoadBe64(const uint8_t* p)
{
    return ((uint64_t)LoadBe32(p) << 32) | LoadBe32(p + 4);
}

// The low word comes from p and the high word from p + 4.
inline uint64_t LoadLe64(const uint8_t* p)
{
    return ((uint64_t)LoadLe32(p + 4) << 32) | LoadLe32(p);
}

// This is the exact inverse of LoadBe32.
inline void StoreBe32(uint8_t* p, uint32_t x)
{
    p[0] = (uint8_t)(x >> 24);
    p[1] = (uint8_t)(x >> 16);
    p[2] = (uint8_t)(x >> 8);
    p[3] = (uint8_t)x;
}

inline void StoreLe32(uint8_t* p, uint32_t x)
{
    p[0] = (uint8_t)x;
    p[1] = (uint8_t)(x >> 8);
    p[2] = (uint8_t)(x >> 16);
    p[3] = (uint8_t)(x >> 24);
}

inline void StoreBe64(uint8_t* p, uint64_t x)
{
    StoreBe32(p, (uint32_t)(x >> 32));
    StoreBe32(p + 4, (uint32_t)x);
}

inline void StoreLe64(uint8_t* p, uint64_t x)
{
    StoreLe32(p, (uint32_t)x);
    StoreLe32(p + 4, (uint32_t)(x >> 32));
}

// Merkle-Damgard block feeding: collects bytes into a block and calls
// compress(block) for each full one.
template <size_t N, typename F>
void FeedBlocks(uint8_t (&abBlock)[N], uint32_t& u4Used, const uint8_t* pData, size_t nLength, F compress)
{
    // u4Used must be below N on entry. Each pass takes either what fills the block or all that
    // remains. Example with N 64, u4Used 60 and nLength 10: 4 bytes are taken and the block is
    // compressed, then 6 bytes are buffered, leaving u4Used 6 for the next call.
    while (nLength > 0) {
        size_t nTake = N - u4Used;
        if (nTake > nLength)
            nTake = nLength;
        memcpy(abBlock + u4Used, pData, nTake);
        u4Used += (uint32_t)nTake;
        pData += nTake;
        nLength -= nTake;
        if (u4Used == N) {
            compress(abBlock);
            u4Used = 0;
        }
    }
}

// Merkle-Damgard padding: 0x80, zeros, then the message length in bits in the
// last nLengthBytes bytes (8 or 16; the high half of a 16-byte field is 0).
template <size_t N, typename F>
void PadBlocks(uint8_t (&abBlock)[N], uint32_t u4Used, uint64_t u8BitLength, bool bBigEndian, size_t nLengthBytes,
               F compress)
{
    // u4Used must be below N, so 0x80 always fits. Example with N 64 and 8 length bytes: u4Used 56
    // becomes 57 > 56, so this block is compressed and a zeroed block carries the length.
    abBlock[u4Used++] = 0x80;
    if (u4Used > N - nLengthBytes) {
        memset(abBlock + u4Used, 0, N - u4Used);
        compress(abBlock);
        u4Used = 0;
    }
    memset(abBlock + u4Used, 0, N - u4Used);
    // The big-endian value goes in the last 8 bytes, and the little-endian value at the start of
    // the field. Either way the zeroed high half of a 16-byte field stays 0.
    if (bBigEndian)
        StoreBe64(abBlock + N - 8, u8BitLength);
    else
        StoreLe64(abBlock + N - nLengthBytes, u8BitLength);
    compress(abBlock);
}
