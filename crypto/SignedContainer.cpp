/*
 * Checks and opens the signed container held in memory. CheckSignedHeader tests the header words
 * against the file size. OpenSignedContainer then deciphers the body in place with RC4 under the
 * header's key and hashes the name, the header and the plain part with SHA-1. It checks that
 * digest against the trailing RSA signature, so the caller's buffer is overwritten even when the
 * signature fails.
 */
#include "crypto/SignedContainer.h"

#include "crypto/ByteOrder.h"
#include "crypto/Hash.h"
#include "crypto/Rc4.h"
#include "crypto/Rsa.h"

const char* SignedStatusText(SignedStatus status)
{
    switch (status) {
    case SIGNED_OK: return "the file is intact";
    case SIGNED_UNREADABLE: return "the file cannot be read";
    case SIGNED_TOO_SHORT: return "the file is shorter than its header";
    case SIGNED_BAD_HEADER: return "the header is malformed (reserved word or key length)";
    case SIGNED_BAD_SIZE: return "the file size does not match the body length in its header";
    case SIGNED_BAD_LENGTHS: return "the plain length in the header runs past the body";
    case SIGNED_NO_KEY: return "no valid public key to check the signature with";
    case SIGNED_BAD_SIGNATURE: return "the signature does not verify (altered, renamed, or signed with another key)";
    case SIGNED_NO_MEMORY: return "out of memory";
    case SIGNED_BUFFER_TOO_SMALL: return "the buffer is too small for the document";
    }
    return "unknown failure";
}

SignedStatus CheckSignedHeader(const uint8_t* pHeader, uint64_t u8Size, uint32_t u4SignatureLength)
{
    if (u8Size < SIGNED_HEADER_SIZE)
        return SIGNED_TOO_SHORT;
    uint32_t u4KeyLength = LoadLe32(pHeader + SIGNED_OFFSET_KEY_LENGTH);
    uint32_t u4PlainLength = LoadLe32(pHeader + SIGNED_OFFSET_PLAIN_LENGTH);
    uint32_t u4BodyLength = LoadLe32(pHeader + SIGNED_OFFSET_BODY_LENGTH);
    if (LoadLe32(pHeader + SIGNED_OFFSET_RESERVED2) != 0)
        return SIGNED_BAD_HEADER;
    // The sum is taken in 64 bits so a body length near 4 GiB cannot wrap; with a 128-byte
    // signature and a 1000-byte body the file must be exactly 1384 bytes.
    if (u8Size != (uint64_t)SIGNED_HEADER_SIZE + u4BodyLength + u4SignatureLength)
        return SIGNED_BAD_SIZE;
    if (LoadLe32(pHeader + SIGNED_OFFSET_RESERVED) != 0)
        return SIGNED_BAD_HEADER;
    // A key length of 0 would leave the key schedule without a key byte, and one
    // above the key field would take header bytes as key.
    if (u4KeyLength == 0 || u4KeyLength > SIGNED_MAX_KEY_LENGTH)
        return SIGNED_BAD_HEADER;
    // The signed range is the header plus the plain length; it must stay inside the body.
    if (u4PlainLength > u4BodyLength)
        return SIGNED_BAD_LENGTHS;
    return SIGNED_OK;
}

SignedStatus OpenSignedContainer(uint8_t* pFile, uint64_t u8Size, const uint8_t* pName, uint32_t u4NameLength,
                                 const PublicKey& key, uint32_t& u4PlainLength)
{
    if (!pFile || (!pName && u4NameLength))
        return SIGNED_UNREADABLE;
    // The modulus length doubles as the trailer length that the size check expects.
    SignedStatus status = CheckSignedHeader(pFile, u8Size, key.u2ModulusLength);
    if (status != SIGNED_OK)
        return status;
    uint32_t u4KeyLength = LoadLe32(pFile + SIGNED_OFFSET_KEY_LENGTH);
    uint32_t u4Plain = LoadLe32(pFile + SIGNED_OFFSET_PLAIN_LENGTH);
    uint32_t u4BodyLength = LoadLe32(pFile + SIGNED_OFFSET_BODY_LENGTH);

    Rc4State rc4;
    Rc4SetKey(&rc4, pFile + SIGNED_OFFSET_KEY, u4KeyLength);
    Rc4Crypt(&rc4, pFile + SIGNED_HEADER_SIZE, u4BodyLength);

    HashContext* pHash = nullptr;
    if (HashCreate(&pHash, nullptr, HASH_SHA1) != 0)
        return SIGNED_NO_MEMORY;
    uint8_t abDigest[20];
    static const uint8_t EMPTY = 0;
    // An empty name still passes a non-null pointer, with no bytes read from it.
    HashUpdate(pHash, u4NameLength ? pName : &EMPTY, u4NameLength);
    // The signed range is the deciphered header and plain document, which is why deciphering comes
    // first; body bytes past the plain length are not hashed.
    HashUpdate(pHash, pFile, SIGNED_HEADER_SIZE + u4Plain);
    HashFinal(pHash, abDigest);
    HashFree(pHash);

    const uint8_t* pSignature = pFile + SIGNED_HEADER_SIZE + u4BodyLength;
    if (RsaVerify(key.u2ModulusLength, key.abModulus, key.abExponent, key.u4ExponentLength, abDigest,
                  sizeof(abDigest), pSignature, key.u2ModulusLength) != 0)
        return SIGNED_BAD_SIGNATURE;
    // Written only on success, so a failed call leaves the caller's value unchanged.
    u4PlainLength = u4Plain;
    return SIGNED_OK;
}
