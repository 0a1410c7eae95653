/*
 * SM3 with the same Init, Update and Final flow as the SHA code, sharing FeedBlocks and PadBlocks.
 * Compress expands a block to 68 words plus 64 XOR pairs and runs 64 rounds whose constant and
 * boolean functions change at round 16. The result is XORed, not added, into the chain.
 */
#include "crypto/Sm3.h"

#include "crypto/ByteOrder.h"

namespace {

uint32_t P0(uint32_t x)
{
    return x ^ Rotl32(x, 9) ^ Rotl32(x, 17);
}

uint32_t P1(uint32_t x)
{
    return x ^ Rotl32(x, 15) ^ Rotl32(x, 23);
}

void Compress(uint32_t (&v)[8], const uint8_t* pBlock)
{
    uint32_t w[68], w1[64];
    for (int j = 0; j < 16; ++j)
        w[j] = LoadBe32(pBlock + 4 * j);
    for (int j = 16; j < 68; ++j)
        w[j] = P1(w[j - 16] ^ w[j - 9] ^ Rotl32(w[j - 3], 15)) ^ Rotl32(w[j - 13], 7) ^ w[j - 6];
    // w1[j] pairs w[j] with w[j+4], which is why the expansion runs to 68 words for 64 rounds.
    for (int j = 0; j < 64; ++j)
        w1[j] = w[j] ^ w[j + 4];

    uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (int j = 0; j < 64; ++j) {
        uint32_t t = j < 16 ? 0x79cc4519 : 0x7a879d8a;
        // The constant is rotated by j modulo 32, so round 40 rotates it by 8.
        uint32_t ss1 = Rotl32(Rotl32(a, 12) + e + Rotl32(t, (unsigned)j % 32), 7);
        uint32_t ss2 = ss1 ^ Rotl32(a, 12);
        // Before round 16 both functions are a plain XOR of three words; from then on ff is the
        // majority and gg the choice function.
        uint32_t ff = j < 16 ? a ^ b ^ c : (a & b) | (a & c) | (b & c);
        uint32_t gg = j < 16 ? e ^ f ^ g : (e & f) | (~e & g);
        uint32_t tt1 = ff + d + ss2 + w1[j];
        uint32_t tt2 = gg + h + ss1 + w[j];
        d = c;
        c = Rotl32(b, 9);
        b = a;
        a = tt1;
        h = g;
        g = Rotl32(f, 19);
        f = e;
        e = P0(tt2);
    }
    v[0] ^= a;
    v[1] ^= b;
    v[2] ^= c;
    v[3] ^= d;
    v[4] ^= e;
    v[5] ^= f;
    v[6] ^= g;
    v[7] ^= h;
}

}  // namespace

void Sm3Init(Sm3State& state, const uint8_t* pInitial)
{
    static const uint32_t IV[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                   0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    for (int i = 0; i < 8; ++i)
        state.au4V[i] = pInitial ? LoadBe32(pInitial + 4 * i) : IV[i];
    state.u8Length = 0;
    state.u4Used = 0;
}

void Sm3Update(Sm3State& state, const uint8_t* pData, size_t nLength)
{
    state.u8Length += nLength;
    FeedBlocks(state.abBlock, state.u4Used, pData, nLength, [&](const uint8_t* p) { Compress(state.au4V, p); });
}

void Sm3Final(Sm3State& state, uint8_t* pDigest)
{
    PadBlocks(state.abBlock, state.u4Used, state.u8Length * 8, true, 8,
              [&](const uint8_t* p) { Compress(state.au4V, p); });
    for (int i = 0; i < 8; ++i)
        StoreBe32(pDigest + 4 * i, state.au4V[i]);
}
