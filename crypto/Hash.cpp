/*
 * Hash operations are routed to the per-digest routines by type code. HashCreate maps the code to
 * a family, allocates only the header plus that family's state, and initialises it. HashUpdate and
 * HashFinal work out the family again from the stored code on each call. HashFree releases the
 * block. SHA-384 shares the SHA-512 state and its update and final routines, and differs only in
 * its init. SHA-3 and Keccak share the sponge and differ only in the pad byte. The calls go in the
 * order Create, any number of Updates, Final, Free.
 */
#include "crypto/Hash.h"

#include <stddef.h>
#include <stdlib.h>

#include "crypto/CryptoResult.h"
#include "crypto/Keccak.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd160.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"
#include "crypto/Sha512.h"
#include "crypto/Sm3.h"

// u4Type records which union member is live. The block is allocated only up to that member's size,
// so no other member may be touched.
struct HashContext {
    uint32_t u4Type;
    union {
        Md5State md5;
        Sha1State sha1;
        Sha256State sha256;
        Sha512State sha512;
        Sm3State sm3;
        Ripemd160State ripemd160;
        KeccakState keccak;
    } state;
};

namespace {

// Stateless marks codes that create accepts but that carry no state. None marks unknown codes,
// which are rejected everywhere.
enum class Family { None, Stateless, Md5, Sha1, Sha256, Sha384, Sha512, Sm3, Ripemd160, Sha3, Keccak };

Family FamilyOf(uint32_t u4Type)
{
    switch (u4Type) {
    case HASH_MD5: return Family::Md5;
    case HASH_SHA1: return Family::Sha1;
    case HASH_SHA256: return Family::Sha256;
    case HASH_SHA384: return Family::Sha384;
    case HASH_SHA512: return Family::Sha512;
    case HASH_SM3: return Family::Sm3;
    case HASH_RIPEMD160: return Family::Ripemd160;
    case HASH_SHA3_224:
    case HASH_SHA3_256:
    case HASH_SHA3_384:
    case HASH_SHA3_512: return Family::Sha3;
    case HASH_KECCAK_224:
    case HASH_KECCAK_256:
    case HASH_KECCAK_384:
    case HASH_KECCAK_512: return Family::Keccak;
    case HASH_NONE_7:
    case HASH_NONE_FF: return Family::Stateless;
    default: return Family::None;
    }
}

// Bytes the state of a family needs after the type code.
size_t StateSize(Family family)
{
    // Stateless and None give 0, so their allocation holds the type code alone.
    switch (family) {
    case Family::Md5: return sizeof(Md5State);
    case Family::Sha1: return sizeof(Sha1State);
    case Family::Sha256: return sizeof(Sha256State);
    case Family::Sha384:
    case Family::Sha512: return sizeof(Sha512State);
    case Family::Sm3: return sizeof(Sm3State);
    case Family::Ripemd160: return sizeof(Ripemd160State);
    case Family::Sha3:
    case Family::Keccak: return sizeof(KeccakState);
    default: return 0;
    }
}

}  // namespace

// The SHA-3 and Keccak sizes are given as byte counts. KeccakInit also derives the rate from them:
// 32 gives 200 - 64 = 136.
uint32_t HashDigestSize(uint32_t u4Type)
{
    switch (u4Type) {
    case HASH_MD5: return MD5_DIGEST_SIZE;
    case HASH_SHA1: return SHA1_DIGEST_SIZE;
    case HASH_SHA256: return SHA256_DIGEST_SIZE;
    case HASH_SHA384: return SHA384_DIGEST_SIZE;
    case HASH_SHA512: return SHA512_DIGEST_SIZE;
    case HASH_SM3: return SM3_DIGEST_SIZE;
    case HASH_RIPEMD160: return RIPEMD160_DIGEST_SIZE;
    case HASH_SHA3_224:
    case HASH_KECCAK_224: return 28;
    case HASH_SHA3_256:
    case HASH_KECCAK_256: return 32;
    case HASH_SHA3_384:
    case HASH_KECCAK_384: return 48;
    case HASH_SHA3_512:
    case HASH_KECCAK_512: return 64;
    default: return 0;
    }
}

uint32_t HashCreate(HashContext** ppContext, const uint8_t* pInitial, uint32_t u4Type)
{
    Family family = FamilyOf(u4Type);
    if (!ppContext || family == Family::None)
        return OV_E_INVALID_PARAMETER;
    // The stateless codes get a block with the type code alone.
    HashContext* pContext = (HashContext*)malloc(offsetof(HashContext, state) + StateSize(family));
    // On allocation failure *ppContext is left as it was.
    if (!pContext)
        return OV_E_NO_MEMORY;
    pContext->u4Type = u4Type;
    // The stateless codes fall to default and get no initialisation; only u4Type is set.
    switch (family) {
    case Family::Md5: Md5Init(pContext->state.md5, pInitial); break;
    case Family::Sha1: Sha1Init(pContext->state.sha1, pInitial); break;
    case Family::Sha256: Sha256Init(pContext->state.sha256, pInitial); break;
    case Family::Sha384: Sha384Init(pContext->state.sha512, pInitial); break;
    case Family::Sha512: Sha512Init(pContext->state.sha512, pInitial); break;
    case Family::Sm3: Sm3Init(pContext->state.sm3, pInitial); break;
    case Family::Ripemd160: Ripemd160Init(pContext->state.ripemd160, pInitial); break;
    // The digest size fixes the sponge rate, and the pad byte chooses SHA-3 over original Keccak.
    case Family::Sha3: KeccakInit(pContext->state.keccak, HashDigestSize(u4Type), KECCAK_PAD_SHA3, pInitial); break;
    case Family::Keccak:
        KeccakInit(pContext->state.keccak, HashDigestSize(u4Type), KECCAK_PAD_ORIGINAL, pInitial);
        break;
    default: break;
    }
    *ppContext = pContext;
    return 0;
}

uint32_t HashUpdate(HashContext* pContext, const uint8_t* pData, uint32_t u4Length)
{
    if (!pContext || !pData)
        return OV_E_INVALID_PARAMETER;
    // The family is recomputed from the stored code. The stateless codes reach default and are
    // rejected. A length of 0 is passed through to the routine.
    switch (FamilyOf(pContext->u4Type)) {
    case Family::Md5: Md5Update(pContext->state.md5, pData, u4Length); break;
    case Family::Sha1: Sha1Update(pContext->state.sha1, pData, u4Length); break;
    case Family::Sha256: Sha256Update(pContext->state.sha256, pData, u4Length); break;
    case Family::Sha384:
    case Family::Sha512: Sha512Update(pContext->state.sha512, pData, u4Length); break;
    case Family::Sm3: Sm3Update(pContext->state.sm3, pData, u4Length); break;
    case Family::Ripemd160: Ripemd160Update(pContext->state.ripemd160, pData, u4Length); break;
    case Family::Sha3:
    case Family::Keccak: KeccakUpdate(pContext->state.keccak, pData, u4Length); break;
    default: return OV_E_INVALID_PARAMETER;
    }
    return 0;
}

uint32_t HashFinal(HashContext* pContext, uint8_t* pDigest)
{
    if (!pContext || !pDigest)
        return OV_E_INVALID_PARAMETER;
    // SHA-384 goes through Sha512Final, with its state set up earlier by Sha384Init.
    switch (FamilyOf(pContext->u4Type)) {
    case Family::Md5: Md5Final(pContext->state.md5, pDigest); break;
    case Family::Sha1: Sha1Final(pContext->state.sha1, pDigest); break;
    case Family::Sha256: Sha256Final(pContext->state.sha256, pDigest); break;
    case Family::Sha384:
    case Family::Sha512: Sha512Final(pContext->state.sha512, pDigest); break;
    case Family::Sm3: Sm3Final(pContext->state.sm3, pDigest); break;
    case Family::Ripemd160: Ripemd160Final(pContext->state.ripemd160, pDigest); break;
    case Family::Sha3:
    case Family::Keccak: KeccakFinal(pContext->state.keccak, pDigest); break;
    default: return OV_E_INVALID_PARAMETER;
    }
    return 0;
}

uint32_t HashFree(HashContext* pContext)
{
    if (!pContext)
        return OV_E_INVALID_PARAMETER;
    // One free releases the header and state together, since they share a single allocation.
    free(pContext);
    return 0;
}
