/*
 * SHA-256 with the same Init, Update and Final flow as the SHA-1 code, using FeedBlocks for
 * 64-byte blocks and PadBlocks with the bit count at the end. Compress expands each block to 64
 * schedule words and runs 64 rounds over a working copy of the chain. It then adds that copy back
 * into the chain.
 */
#include "crypto/Sha256.h"

#include "crypto/ByteOrder.h"

namespace {

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void Compress(uint32_t (&h)[8], const uint8_t* pBlock)
{
    uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBe32(pBlock + 4 * t);
    // Word t mixes w[t-16], w[t-7] and the small sigma functions of w[t-15] and w[t-2]; unlike the
    // rotations, the plain shift in each sigma drops bits.
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr32(w[t - 15], 7) ^ Rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr32(w[t - 2], 17) ^ Rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    uint32_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = h[i];
    for (int t = 0; t < 64; ++t) {
        uint32_t a = v[0], e = v[4];
        uint32_t S1 = Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25);
        uint32_t ch = (e & v[5]) ^ (~e & v[6]);
        uint32_t t1 = v[7] + S1 + ch + K[t] + w[t];
        uint32_t S0 = Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22);
        uint32_t maj = (a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]);
        uint32_t t2 = S0 + maj;
        // After the shift, v[1..7] hold the old a..g; then v[4] becomes old d plus t1 and v[0]
        // becomes t1 plus t2, so only two words are new each round.
        for (int i = 7; i > 0; --i)
            v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
        h[i] += v[i];
}

}  // namespace

void Sha256Init(Sha256State& state, const uint8_t* pInitial)
{
    static const uint32_t IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // With pInitial given, the words are read big-endian from it while the length still restarts
    // at 0, so Final's padding counts only bytes fed after this call.
    for (int i = 0; i < 8; ++i)
        state.au4H[i] = pInitial ? LoadBe32(pInitial + 4 * i) : IV[i];
    state.u8Length = 0;
    state.u4Used = 0;
}

void Sha256Update(Sha256State& state, const uint8_t* pData, size_t nLength)
{
    state.u8Length += nLength;
    FeedBlocks(state.abBlock, state.u4Used, pData, nLength, [&](const uint8_t* p) { Compress(state.au4H, p); });
}

void Sha256Final(Sha256State& state, uint8_t* pDigest)
{
    PadBlocks(state.abBlock, state.u4Used, state.u8Length * 8, true, 8,
              [&](const uint8_t* p) { Compress(state.au4H, p); });
    for (int i = 0; i < 8; ++i)
        StoreBe32(pDigest + 4 * i, state.au4H[i]);
}
