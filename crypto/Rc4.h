// RC4 (ARCFOUR) stream cipher. Enciphering and deciphering are the same operation.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Rc4State {
    uint8_t u1I;
    uint8_t u1J;
    uint8_t abS[256];
};

// Key schedule, key bytes used cyclically; u4KeyLength must be at least 1.
void Rc4SetKey(Rc4State* pState, const uint8_t* pKey, uint32_t u4KeyLength);
// XORs the key stream over the bytes in place, continuing where the last call ended.
void Rc4Crypt(Rc4State* pState, uint8_t* pData, uint32_t u4Length);
