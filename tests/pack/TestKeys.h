// RSA private key files of a chosen public exponent, for refusals of keys that
// vantor-pack keygen would never make.
#pragma once

#include <stdio.h>

#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

// Writes a new 1024-bit key with public exponent u4Exponent as PKCS #8 PEM to strPath.
inline bool WriteRsaKeyFile(const std::string& strPath, unsigned long u4Exponent)
{
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* pE = BN_new();
    EVP_PKEY* pKey = nullptr;
    bool bOk = pCtx && pE && BN_set_word(pE, u4Exponent) && EVP_PKEY_keygen_init(pCtx) > 0 &&
               EVP_PKEY_CTX_set_rsa_keygen_bits(pCtx, 1024) > 0 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(pCtx, pE) > 0 &&
               EVP_PKEY_keygen(pCtx, &pKey) > 0;
    BN_free(pE);
    EVP_PKEY_CTX_free(pCtx);
    FILE* pFile = bOk ? fopen(strPath.c_str(), "wb") : nullptr;
    bOk = pFile && PEM_write_PrivateKey(pFile, pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (pFile)
        bOk = fclose(pFile) == 0 && bOk;
    EVP_PKEY_free(pKey);
    return bOk;
}
