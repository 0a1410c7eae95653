/*
 * This is the Keccak-f[1600] sponge. Update XORs each byte into the lanes at u4Used and permutes
 * whenever a full rate block is in. Final XORs the pad byte and the closing 0x80, permutes once,
 * and reads the digest from the lanes in little-endian order.
 */
#include "crypto/Keccak.h"

#include "crypto/ByteOrder.h"

namespace {

const uint64_t ROUND_CONSTANT[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation of lane (x, y), at x + 5 y: (t + 1)(t + 2) / 2 along the rho walk.
const unsigned RHO[25] = {
    0,  1,  62, 28, 27,
    36, 44, 6,  55, 20,
    3,  10, 43, 25, 39,
    41, 45, 15, 21, 8,
    18, 2,  61, 56, 14,
};

// There are 24 rounds of theta, rho with pi, chi and iota, over lanes indexed x + 5 y.
void Permute(uint64_t (&a)[25])
{
    for (int nRound = 0; nRound < 24; ++nRound) {
        // theta
        uint64_t c[5], d[5];
        for (int x = 0; x < 5; ++x)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x)
            d[x] = c[(x + 4) % 5] ^ Rotl64(c[(x + 1) % 5], 1);
        for (int i = 0; i < 25; ++i)
            a[i] ^= d[i % 5];
        // rho and pi: lane (x, y) moves to (y, 2x + 3y)
        uint64_t b[25];
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                b[y + 5 * ((2 * x + 3 * y) % 5)] = Rotl64(a[x + 5 * y], RHO[x + 5 * y]);
        // chi
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
        // iota
        a[0] ^= ROUND_CONSTANT[nRound];
    }
}

// State byte i lives in lane i / 8 at bit 8 (i % 8). Index 137 is lane 17, bits 8 to 15.
void XorByte(KeccakState& state, uint32_t u4Index, uint8_t u1Value)
{
    state.au8Lane[u4Index / 8] ^= (uint64_t)u1Value << (8 * (u4Index % 8));
}

}  // namespace

void KeccakInit(KeccakState& state, uint32_t u4DigestSize, uint8_t u1Pad, const uint8_t* pInitial)
{
    for (int i = 0; i < 25; ++i)
        state.au8Lane[i] = pInitial ? LoadLe64(pInitial + 8 * i) : 0;
    state.u4DigestSize = u4DigestSize;
    // A digest size of 32 gives rate 136, and 64 gives 72.
    state.u4Rate = 200 - 2 * u4DigestSize;
    state.u4Used = 0;
    state.u1Pad = u1Pad;
}

void KeccakUpdate(KeccakState& state, const uint8_t* pData, size_t nLength)
{
    for (size_t i = 0; i < nLength; ++i) {
        // u4Used stays below the rate between calls, so the permutation runs exactly when a block
        // fills.
        XorByte(state, state.u4Used++, pData[i]);
        if (state.u4Used == state.u4Rate) {
            Permute(state.au8Lane);
            state.u4Used = 0;
        }
    }
}

void KeccakFinal(KeccakState& state, uint8_t* pDigest)
{
    // u4Used is below the rate, so padding always fits the current block. When u4Used is rate - 1,
    // both bytes land on one position: 0x06 ^ 0x80 gives 0x86.
    XorByte(state, state.u4Used, state.u1Pad);
    XorByte(state, state.u4Rate - 1, 0x80);
    Permute(state.au8Lane);
    // Every digest size is below the rate, so one squeeze suffices.
    for (uint32_t i = 0; i < state.u4DigestSize; ++i)
        pDigest[i] = (uint8_t)(state.au8Lane[i / 8] >> (8 * (i % 8)));
}
