// The signed, enciphered language-file container, checked in memory.
//
// Layout (integers unsigned 32-bit little-endian):
//   0    4    not read (0)             40   4    key length (1 to 32)
//   4    4    must be 0                44   4    must be 0
//   8    32   RC4 key, zero-padded     48   4    plain length
//   52   4    body length              56   8    time stamp (FILETIME, UTC), not read
//   64   192  0
//   256  body length    the document and filler, enciphered with RC4
//   then the RSA signature, big-endian, as long as the modulus (128 bytes for the
//   1024-bit key)
// The signature covers SHA-1 over the file's own name in the ANSI code page (no
// terminator), then the header and the deciphered document (256 + plain length bytes).
#pragma once

#include <stdint.h>

#include "crypto/PublicKey.h"

const uint32_t SIGNED_HEADER_SIZE = 256;
const uint32_t SIGNED_OFFSET_RESERVED = 4;
const uint32_t SIGNED_OFFSET_KEY = 8;
const uint32_t SIGNED_MAX_KEY_LENGTH = 32;
const uint32_t SIGNED_OFFSET_KEY_LENGTH = 40;
const uint32_t SIGNED_OFFSET_RESERVED2 = 44;
const uint32_t SIGNED_OFFSET_PLAIN_LENGTH = 48;
const uint32_t SIGNED_OFFSET_BODY_LENGTH = 52;
const uint32_t SIGNED_OFFSET_TIME = 56;

enum SignedStatus {
    SIGNED_OK = 0,
    SIGNED_UNREADABLE,       // the file cannot be opened or read
    SIGNED_TOO_SHORT,        // below the header's size
    SIGNED_BAD_HEADER,       // a reserved word is not 0, or the key length is 0 or above 32
    SIGNED_BAD_SIZE,         // the size is not header + body + signature
    SIGNED_BAD_LENGTHS,      // the plain length runs past the body
    SIGNED_NO_KEY,           // no valid public key to check with
    SIGNED_BAD_SIGNATURE,    // the signature does not verify
    SIGNED_NO_MEMORY,
    SIGNED_BUFFER_TOO_SMALL, // passed every check, but the caller's buffer is too small
};

// A one-line English description of a status, for tools.
const char* SignedStatusText(SignedStatus status);

// Checks the header of a whole file held in memory, deciphers its body in place and
// verifies the signature with the key over pName (the file's name in the ANSI code
// page, u4NameLength bytes, no terminator). On SIGNED_OK the document is the
// u4PlainLength bytes at SIGNED_HEADER_SIZE.
SignedStatus OpenSignedContainer(uint8_t* pFile, uint64_t u8Size, const uint8_t* pName, uint32_t u4NameLength,
                                 const PublicKey& key, uint32_t& u4PlainLength);

// The checks of OpenSignedContainer that need only the first SIGNED_HEADER_SIZE
// bytes and the file's size; SIGNED_OK when the rest is worth reading.
SignedStatus CheckSignedHeader(const uint8_t* pHeader, uint64_t u8Size, uint32_t u4SignatureLength);
