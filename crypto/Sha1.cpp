/*
 * SHA-1 in the init, update and final style. Sha1Init sets the chaining words and zeroes the
 * counters. Sha1Update counts bytes and lets FeedBlocks call Compress on each 64-byte block.
 * Sha1Final pads with the total bit count through PadBlocks and writes the five words big-endian,
 * so one Sha1State must see Init, any Updates, then one Final.
 */
#include "crypto/Sha1.h"

#include "crypto/ByteOrder.h"

namespace {

void Compress(uint32_t (&h)[5], const uint8_t* pBlock)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBe32(pBlock + 4 * t);
    // Each later word is the XOR of four earlier ones rotated left by one, so w[16] comes from
    // w[13], w[8], w[2] and w[0].
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        uint32_t u4Temp = Rotl32(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl32(b, 30);
        b = a;
        a = u4Temp;
    }
    // The round result is added to the incoming words rather than replacing them, so each block's
    // output depends on the chaining value before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void Sha1Init(Sha1State& state, const uint8_t* pInitial)
{
    static const uint32_t IV[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    for (int i = 0; i < 5; ++i)
        state.au4H[i] = pInitial ? LoadBe32(pInitial + 4 * i) : IV[i];
    state.u8Length = 0;
    state.u4Used = 0;
}

void Sha1Update(Sha1State& state, const uint8_t* pData, size_t nLength)
{
    state.u8Length += nLength;
    FeedBlocks(state.abBlock, state.u4Used, pData, nLength, [&](const uint8_t* p) { Compress(state.au4H, p); });
}

void Sha1Final(Sha1State& state, uint8_t* pDigest)
{
    PadBlocks(state.abBlock, state.u4Used, state.u8Length * 8, true, 8,
              [&](const uint8_t* p) { Compress(state.au4H, p); });
    for (int i = 0; i < 5; ++i)
        StoreBe32(pDigest + 4 * i, state.au4H[i]);
}
