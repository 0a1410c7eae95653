// The RSA public key that language files are checked with, and its file format.
//
// Public key file (written by "vantor-pack keygen" as public.key, and carried by
// Setup.exe as resource 165 of type 256, byte for byte):
//   offset 0   4 bytes   "VPK1"
//   offset 4   2 bytes   modulus length in bytes, little-endian: 128, 256 or 512
//   offset 6   2 bytes   exponent length in bytes, little-endian: 1 to 4
//   offset 8             the modulus, big-endian, first byte not 0, odd
//   then                 the public exponent, big-endian, at least 65537
//                        (RSA_MIN_PUBLIC_EXPONENT)
// Nothing follows.
#pragma once

#include <stddef.h>
#include <stdint.h>

const uint8_t PUBLIC_KEY_MAGIC[4] = {'V', 'P', 'K', '1'};
const size_t PUBLIC_KEY_HEADER_SIZE = 8;
const uint32_t PUBLIC_KEY_RESOURCE_ID = 165;
const uint32_t PUBLIC_KEY_RESOURCE_TYPE = 256;

struct PublicKey {
    uint16_t u2ModulusLength;
    uint8_t abModulus[512];
    uint32_t u4ExponentLength;
    uint8_t abExponent[4];
};

// Parses a public key file held in memory. False when it is not exactly the layout
// above, a smaller exponent included.
bool ParsePublicKey(const uint8_t* pData, size_t nSize, PublicKey& key);

#ifdef _WIN32
// The installer's key: resource 165 of type 256 in the running executable when it
// is there (a Setup.exe made for another signing key), else the key compiled into
// this build. False when neither gives a valid key; a resource that is present
// but damaged gives false as well, never the build's key.
bool GetInstallerPublicKey(PublicKey& key);
#endif
