#include "bench/fuzz/Mutator.h"

#include <string.h>

uint64_t CFuzzRandom::Next()
{
    uint64_t z = (_u8State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string CMutator::MakeCase(uint64_t u8CampaignSeed, uint32_t u4Reader, uint32_t u4Index) const
{
    if (_seeds.empty())
        return std::string();
    if (u4Index < _seeds.size())
        return _seeds[u4Index].bytes;

    CFuzzRandom rnd(u8CampaignSeed * 0x100000001B3ull ^ ((uint64_t)u4Reader << 40) ^ u4Index);
    const FuzzSeed& seed = _seeds[rnd.Below(_seeds.size())];
    std::string data = seed.bytes;
    // Mostly one damage, so that most cases fail at one place only; sometimes several.
    size_t nDamages = rnd.OneIn(2) ? 1 : 1 + rnd.Below(4);
    for (size_t i = 0; i < nDamages; ++i) {
        switch (rnd.Below(20)) {
        case 0: case 1: case 2:
            FlipBits(rnd, data);
            break;
        case 3:
            Repeat(rnd, data);
            break;
        case 4: case 5: case 6:
            SetBytes(rnd, data);
            break;
        case 7: case 8:
            Truncate(rnd, data);
            break;
        case 9: case 10: case 11:
            Splice(rnd, data);
            break;
        case 12:
            Erase(rnd, data);
            break;
        case 13: case 14: case 15: case 16: case 17:
            SetField(rnd, seed, data);
            break;
        default:
            if (_format.tokens.empty())
                SetField(rnd, seed, data);
            else
                PutToken(rnd, data);
            break;
        }
    }
    if (_format.pfnRepair && rnd.OneIn(2))
        _format.pfnRepair(data);
    return data;
}

void CMutator::FlipBits(CFuzzRandom& rnd, std::string& data) const
{
    if (data.empty())
        return;
    for (size_t n = 1 + rnd.Below(8); n > 0; --n)
        data[rnd.Below(data.size())] ^= (char)(1 << rnd.Below(8));
}

void CMutator::SetBytes(CFuzzRandom& rnd, std::string& data) const
{
    if (data.empty())
        return;
    static const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
    for (size_t n = 1 + rnd.Below(4); n > 0; --n)
        data[rnd.Below(data.size())] = (char)values[rnd.Below(sizeof(values))];
}

void CMutator::Truncate(CFuzzRandom& rnd, std::string& data) const
{
    if (data.empty())
        return;
    size_t nKeep = rnd.Below(data.size());
    // Cutting the front matters as much as the tail to a reader that starts at the end.
    if (_format.bReadFromEnd && rnd.OneIn(2))
        data.erase(0, data.size() - nKeep);
    else
        data.resize(nKeep);
}

// A chunk of this input, or of another seed, written over or inserted at another place.
void CMutator::Splice(CFuzzRandom& rnd, std::string& data) const
{
    const std::string& from = rnd.OneIn(3) ? _seeds[rnd.Below(_seeds.size())].bytes : data;
    if (from.empty())
        return;
    size_t nStart = rnd.Below(from.size());
    size_t nLength = 1 + rnd.Below(rnd.OneIn(4) ? 1024 : 64);
    if (nLength > from.size() - nStart)
        nLength = from.size() - nStart;
    std::string chunk = from.substr(nStart, nLength);
    size_t nAt = rnd.Below(data.size() + 1);
    if (rnd.OneIn(2))
        data.insert(nAt, chunk);
    else
        data.replace(nAt, chunk.size(), chunk);
}

void CMutator::Erase(CFuzzRandom& rnd, std::string& data) const
{
    if (data.empty())
        return;
    size_t nAt = rnd.Below(data.size());
    data.erase(nAt, 1 + rnd.Below(rnd.OneIn(4) ? 512 : 16));
}

// A piece of the input, or of the format's syntax, written many times over: deep
// nesting and long runs that a small seed never has.
void CMutator::Repeat(CFuzzRandom& rnd, std::string& data) const
{
    std::string piece;
    if (!_format.tokens.empty() && rnd.OneIn(2)) {
        piece = _format.tokens[rnd.Below(_format.tokens.size())];
    } else if (!data.empty()) {
        size_t nStart = rnd.Below(data.size());
        piece = data.substr(nStart, 1 + rnd.Below(16));
    }
    static const size_t counts[] = {16, 1000, 40000};
    size_t nCount = 2 + rnd.Below(counts[rnd.Below(3)]);
    std::string run;
    run.reserve(piece.size() * nCount);
    for (size_t i = 0; i < nCount; ++i)
        run += piece;
    data.insert(rnd.Below(data.size() + 1), run);
}

uint32_t CMutator::GetField(const std::string& data, size_t nAt) const
{
    uint32_t u4Value = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t u4Byte = (unsigned char)data[nAt + i];
        u4Value |= _format.bBigEndian ? u4Byte << (8 * (3 - i)) : u4Byte << (8 * i);
    }
    return u4Value;
}

void CMutator::PutField(std::string& data, size_t nAt, uint32_t u4Value) const
{
    for (int i = 0; i < 4; ++i)
        data[nAt + i] = (char)(_format.bBigEndian ? u4Value >> (8 * (3 - i)) : u4Value >> (8 * i));
}

// A 32-bit field set to an extreme: at a known field of the seed, at a 4-byte
// aligned place, or at a place a few words before the end. Sometimes a second
// known field gets the same value (a width and a height, a count and a base).
void CMutator::SetField(CFuzzRandom& rnd, const FuzzSeed& seed, std::string& data) const
{
    if (data.size() < 4)
        return;
    size_t nAt;
    size_t nWhere = rnd.Below(4);
    if (nWhere < 2 && !seed.fieldAt.empty())
        nAt = seed.fieldAt[rnd.Below(seed.fieldAt.size())];
    else if (nWhere == 2 && _format.bReadFromEnd)
        nAt = data.size() - 4 * (1 + rnd.Below(16 < data.size() / 4 ? 16 : data.size() / 4));
    else
        nAt = 4 * rnd.Below(data.size() / 4);
    if (nAt + 4 > data.size())
        nAt = data.size() - 4;

    const uint32_t u4Old = GetField(data, nAt);
    const uint32_t u4Size = (uint32_t)data.size();
    const uint32_t values[] = {0,          1,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE,
                               u4Size - 1, u4Size,     u4Size + 1, u4Old - 1,  u4Old + 1,  u4Old * 2,
                               259,        260,        0x4000,     0x4001,     0x10000,    (uint32_t)nAt};
    const uint32_t u4Value = values[rnd.Below(sizeof(values) / sizeof(values[0]))];
    PutField(data, nAt, u4Value);
    if (!seed.fieldAt.empty() && rnd.OneIn(4)) {
        size_t nSecond = seed.fieldAt[rnd.Below(seed.fieldAt.size())];
        if (nSecond + 4 <= data.size())
            PutField(data, nSecond, u4Value);
    }
}

void CMutator::PutToken(CFuzzRandom& rnd, std::string& data) const
{
    const std::string& token = _format.tokens[rnd.Below(_format.tokens.size())];
    size_t nAt = rnd.Below(data.size() + 1);
    if (rnd.OneIn(2))
        data.insert(nAt, token);
    else
        data.replace(nAt, token.size(), token);
}
