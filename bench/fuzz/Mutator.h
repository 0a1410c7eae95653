// Damaged copies of a valid input, made deterministically from (campaign seed,
// reader, case index), so a case can be made again from its number alone.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A valid input and where its length and count fields are.
struct FuzzSeed {
    std::string bytes;
    std::vector<size_t> fieldAt;  // positions of 32-bit length, count and offset fields
};

// splitmix64: small, fast and the same on every compiler.
class CFuzzRandom {
public:
    explicit CFuzzRandom(uint64_t u8State) : _u8State(u8State) {}
    uint64_t Next();
    // 0 .. nBound - 1 (0 for a bound of 0).
    size_t Below(size_t nBound) { return nBound ? (size_t)(Next() % nBound) : 0; }
    bool OneIn(size_t n) { return Below(n) == 0; }

private:
    uint64_t _u8State;
};

struct FuzzFormat {
    bool bBigEndian = false;            // byte order of the format's length fields
    bool bReadFromEnd = false;          // the reader starts at the end (fields near it matter most)
    std::vector<std::string> tokens;    // pieces of the format's syntax worth splicing in
    // Mends the format's checksums in half of the damaged cases, so that the damage
    // reaches the code behind the checksum test.
    void (*pfnRepair)(std::string& data) = nullptr;
};

class CMutator {
public:
    CMutator(const FuzzFormat& format, const std::vector<FuzzSeed>& seeds) : _format(format), _seeds(seeds) {}

    // Case nIndex of the campaign: the first cases are the seeds themselves, every
    // later one a seed with one to four damages: bit flips, bytes set to 0x00 or
    // 0xFF, truncation, splices, runs of a repeated piece, erased chunks, 32-bit
    // fields set to extremes, pieces of the format's syntax.
    std::string MakeCase(uint64_t u8CampaignSeed, uint32_t u4Reader, uint32_t u4Index) const;

private:
    void FlipBits(CFuzzRandom& rnd, std::string& data) const;
    void SetBytes(CFuzzRandom& rnd, std::string& data) const;
    void Truncate(CFuzzRandom& rnd, std::string& data) const;
    void Splice(CFuzzRandom& rnd, std::string& data) const;
    void Erase(CFuzzRandom& rnd, std::string& data) const;
    void Repeat(CFuzzRandom& rnd, std::string& data) const;
    void SetField(CFuzzRandom& rnd, const FuzzSeed& seed, std::string& data) const;
    uint32_t GetField(const std::string& data, size_t nAt) const;
    void PutField(std::string& data, size_t nAt, uint32_t u4Value) const;
    void PutToken(CFuzzRandom& rnd, std::string& data) const;

    const FuzzFormat& _format;
    const std::vector<FuzzSeed>& _seeds;
};
