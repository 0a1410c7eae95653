// Montgomery modular exponentiation on 32-bit words (least significant word
// first): multiplication with reduction as in the CIOS method, square-and-multiply
// over the exponent's bits from the top.
#include "crypto/BigNum.h"

#include <string.h>

namespace {

const int MAX_WORDS = (int)(BIGNUM_MAX_BYTES / 4);

struct CNumber {
    uint32_t au4Word[MAX_WORDS];
};

void FromBytes(const uint8_t* pBytes, size_t nLength, CNumber& x)
{
    memset(&x, 0, sizeof(x));
    for (size_t i = 0; i < nLength; ++i) {
        size_t nBit = 8 * (nLength - 1 - i);  // bit position of byte i
        x.au4Word[nBit / 32] |= (uint32_t)pBytes[i] << (nBit % 32);
    }
}

void ToBytes(const CNumber& x, uint8_t* pBytes, size_t nLength)
{
    for (size_t i = 0; i < nLength; ++i) {
        size_t nBit = 8 * (nLength - 1 - i);
        pBytes[i] = (uint8_t)(x.au4Word[nBit / 32] >> (nBit % 32));
    }
}

// -1, 0 or 1 as a is below, equal to or above b (k words).
int Compare(const CNumber& a, const CNumber& b, int k)
{
    for (int i = k - 1; i >= 0; --i) {
        if (a.au4Word[i] != b.au4Word[i])
            return a.au4Word[i] < b.au4Word[i] ? -1 : 1;
    }
    return 0;
}

// a -= b over k words; the borrow out is dropped (callers know a >= b modulo 2^(32k)).
void Subtract(CNumber& a, const CNumber& b, int k)
{
    uint64_t u8Borrow = 0;
    for (int i = 0; i < k; ++i) {
        uint64_t d = (uint64_t)a.au4Word[i] - b.au4Word[i] - u8Borrow;
        a.au4Word[i] = (uint32_t)d;
        u8Borrow = (d >> 32) & 1;
    }
}

class CMontgomery {
public:
    CMontgomery(const CNumber& n, int k) : _n(n), _k(k)
    {
        // -n^-1 mod 2^32 by Newton's iteration; each step doubles the correct low bits.
        uint32_t u4Inverse = n.au4Word[0];  // correct to 3 bits for odd n
        for (int i = 0; i < 5; ++i)
            u4Inverse *= 2 - n.au4Word[0] * u4Inverse;
        _u4NegInverse = 0 - u4Inverse;

        // R^2 mod n with R = 2^(32k): double 1 modulo n 64k times.
        memset(&_r2, 0, sizeof(_r2));
        _r2.au4Word[0] = 1;
        for (int i = 0; i < 64 * k; ++i) {
            uint32_t u4Carry = 0;
            for (int j = 0; j < k; ++j) {
                uint32_t u4Next = _r2.au4Word[j] >> 31;
                _r2.au4Word[j] = (_r2.au4Word[j] << 1) | u4Carry;
                u4Carry = u4Next;
            }
            if (u4Carry || Compare(_r2, _n, k) >= 0)
                Subtract(_r2, _n, k);
        }
    }

    // r = a b R^-1 mod n, for a, b < n. r may be a or b.
    void Multiply(CNumber& r, const CNumber& a, const CNumber& b) const
    {
        uint32_t t[MAX_WORDS + 2] = {0};
        const int k = _k;
        for (int i = 0; i < k; ++i) {
            // t += a * b[i]
            uint64_t u8Carry = 0;
            for (int j = 0; j < k; ++j) {
                uint64_t s = (uint64_t)a.au4Word[j] * b.au4Word[i] + t[j] + u8Carry;
                t[j] = (uint32_t)s;
                u8Carry = s >> 32;
            }
            uint64_t s = (uint64_t)t[k] + u8Carry;
            t[k] = (uint32_t)s;
            t[k + 1] = (uint32_t)(s >> 32);

            // t = (t + m n) / 2^32, with m chosen so that the low word becomes 0
            uint32_t m = t[0] * _u4NegInverse;
            s = (uint64_t)m * _n.au4Word[0] + t[0];
            u8Carry = s >> 32;
            for (int j = 1; j < k; ++j) {
                s = (uint64_t)m * _n.au4Word[j] + t[j] + u8Carry;
                t[j - 1] = (uint32_t)s;
                u8Carry = s >> 32;
            }
            s = (uint64_t)t[k] + u8Carry;
            t[k - 1] = (uint32_t)s;
            t[k] = t[k + 1] + (uint32_t)(s >> 32);
        }
        // t < 2n: one subtraction brings it below n.
        CNumber result;
        memset(&result, 0, sizeof(result));
        memcpy(result.au4Word, t, k * sizeof(uint32_t));
        if (t[k] != 0 || Compare(result, _n, k) >= 0)
            Subtract(result, _n, k);
        r = result;
    }

    // x R mod n
    void ToMontgomery(CNumber& r, const CNumber& x) const { Multiply(r, x, _r2); }

    // x R^-1 mod n
    void FromMontgomery(CNumber& r, const CNumber& x) const
    {
        CNumber one;
        memset(&one, 0, sizeof(one));
        one.au4Word[0] = 1;
        Multiply(r, x, one);
    }

private:
    const CNumber& _n;
    int _k;
    uint32_t _u4NegInverse;
    CNumber _r2;
};

}  // namespace

bool ModExp(const uint8_t* pModulus, size_t nLength, const uint8_t* pBase, uint32_t u4Exponent, uint8_t* pResult)
{
    if (!pModulus || !pBase || !pResult || nLength == 0 || nLength > BIGNUM_MAX_BYTES)
        return false;
    const int k = (int)((nLength + 3) / 4);
    CNumber n, s, one;
    FromBytes(pModulus, nLength, n);
    FromBytes(pBase, nLength, s);
    memset(&one, 0, sizeof(one));
    one.au4Word[0] = 1;
    if ((n.au4Word[0] & 1) == 0 || Compare(n, one, k) == 0 || Compare(s, n, k) >= 0)
        return false;

    CMontgomery mont(n, k);
    CNumber base, acc;
    mont.ToMontgomery(base, s);
    mont.ToMontgomery(acc, one);
    for (int nBit = 31; nBit >= 0; --nBit) {
        mont.Multiply(acc, acc, acc);
        if ((u4Exponent >> nBit) & 1)
            mont.Multiply(acc, acc, base);
    }
    CNumber m;
    mont.FromMontgomery(m, acc);
    ToBytes(m, pResult, nLength);
    return true;
}
