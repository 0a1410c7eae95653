// Key files of the language-file signature, as "vantor-pack keygen -o DIR" writes them.
//
// DIR/private.key: the RSA private key as PEM text, PKCS #8 ("-----BEGIN PRIVATE
//   KEY-----"), unencrypted and created readable by its owner only (mode 0600).
//   It signs language files and never leaves the signing machine; never commit it.
// DIR/public.key: the matching public key, binary, in the layout that the installer
//   parses (crypto/PublicKey.h):
//     offset 0   4 bytes   "VPK1"
//     offset 4   2 bytes   modulus length in bytes, little-endian: 128, 256 or 512
//     offset 6   2 bytes   exponent length in bytes, little-endian: 1 to 4
//     offset 8             the modulus, big-endian, no leading zero byte
//     then                 the public exponent, big-endian (65537: 01 00 01; smaller
//                          exponents are refused here and by the installer)
//   The installer has it compiled in (the build setting VANTOR_PUBLIC_KEY), and a
//   Setup.exe made for another key carries it as resource 165 of type 256, byte for byte.
#pragma once

#include <openssl/types.h>

#include <string>

const char* const PRIVATE_KEY_FILE_NAME = "private.key";
const char* const PUBLIC_KEY_FILE_NAME = "public.key";

// Makes a new key pair of nBits (1024, 2048 or 4096) and writes DIR/private.key and
// DIR/public.key, making DIR if needed. Refuses to replace an existing private key.
bool GenerateKeyFiles(const std::string& strDir, unsigned int nBits, std::string& strError);

// Loads a private key file; the caller frees the key with EVP_PKEY_free. An RSA key
// whose public exponent is below 65537 is refused.
bool LoadPrivateKey(const std::string& strPath, EVP_PKEY*& pKey, std::string& strError);

// The public key file (the bytes of public.key) of an RSA key; false for an exponent below 65537.
bool EncodePublicKey(const EVP_PKEY* pKey, std::string& strPublicKeyFile, std::string& strError);

// The public key file that belongs to the private key file at strPrivateKeyPath:
// what a Setup.exe signed with that key must carry as resource 165.
bool PublicKeyFileOf(const std::string& strPrivateKeyPath, std::string& strPublicKeyFile, std::string& strError);
