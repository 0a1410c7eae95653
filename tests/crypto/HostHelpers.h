// Helpers of the host crypto tests: hex text and OpenSSL as the reference.
#pragma once

#include <stdint.h>

#include <string>

#include <openssl/evp.h>
#include <openssl/rsa.h>

inline std::string ToHex(const std::string& strBytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned char c : strBytes) {
        strHex += HEX[c >> 4];
        strHex += HEX[c & 15];
    }
    return strHex;
}

inline std::string FromHex(const std::string& strHex)
{
    std::string strBytes;
    for (size_t i = 0; i + 1 < strHex.size(); i += 2)
        strBytes += (char)std::stoi(strHex.substr(i, 2), nullptr, 16);
    return strBytes;
}

// Deterministic pseudo-random bytes (xorshift), so failures repeat.
inline std::string PseudoRandom(size_t nLength, uint32_t u4Seed)
{
    std::string strBytes(nLength, '\0');
    uint32_t x = u4Seed * 2654435761u + 1;
    for (size_t i = 0; i < nLength; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        strBytes[i] = (char)(x >> 24);
    }
    return strBytes;
}

// A fresh RSA key of nBits with exponent 65537; freed by the caller.
inline EVP_PKEY* NewRsaKey(unsigned int nBits)
{
    return EVP_RSA_gen(nBits);
}
