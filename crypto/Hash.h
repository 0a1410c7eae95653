// Digest dispatcher: one interface over every digest, selected by type code.
#pragma once

#include <stdint.h>

enum : uint32_t {
    HASH_MD5 = 0x80000001,
    HASH_SHA1 = 0x80000002,
    HASH_SHA256 = 0x80000003,
    HASH_SHA384 = 0x80000004,
    HASH_SHA512 = 0x80000005,
    HASH_SM3 = 0x80000006,
    HASH_NONE_7 = 0x80000007,  // accepted with no state; update and final reject it
    HASH_RIPEMD160 = 0x80000008,
    HASH_SHA3_224 = 0x80000009,
    HASH_SHA3_256 = 0x8000000A,
    HASH_SHA3_384 = 0x8000000B,
    HASH_SHA3_512 = 0x8000000C,
    HASH_KECCAK_224 = 0x8000000D,  // Keccak as first published (pad byte 0x01)
    HASH_KECCAK_256 = 0x8000000E,
    HASH_KECCAK_384 = 0x8000000F,
    HASH_KECCAK_512 = 0x80000010,
    HASH_NONE_FF = 0x800000FF,  // accepted with no state; update and final reject it
};

// One heap block: the type code followed by the selected digest's state.
struct HashContext;

// Output size in bytes of a type code; 0 for the stateless codes and unknown codes.
uint32_t HashDigestSize(uint32_t u4Type);

// Creates a context. pInitial null starts from the digest's standard initial value;
// otherwise it is the starting chaining value in the digest's own byte order:
// 16 bytes for MD5, 20 for SHA-1 and RIPEMD-160, 32 for SHA-256 and SM3, 64 for
// SHA-384 and SHA-512 (the full eight words), 200 (the whole state) for SHA-3 and Keccak.
// Returns 0, OV_E_NO_MEMORY, or OV_E_INVALID_PARAMETER (null ppContext, unknown code).
uint32_t HashCreate(HashContext** ppContext, const uint8_t* pInitial, uint32_t u4Type);
// Returns 0 (a length of 0 does nothing) or OV_E_INVALID_PARAMETER (null context
// or data, or a stateless type).
uint32_t HashUpdate(HashContext* pContext, const uint8_t* pData, uint32_t u4Length);
// Writes HashDigestSize(type) bytes. Returns 0 or OV_E_INVALID_PARAMETER. Afterwards
// the context is only good for HashFree.
uint32_t HashFinal(HashContext* pContext, uint8_t* pDigest);
// Returns 0, or OV_E_INVALID_PARAMETER for null.
uint32_t HashFree(HashContext* pContext);
