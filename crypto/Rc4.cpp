/*
 * RC4: Rc4SetKey permutes S from the key, and Rc4Crypt XORs the keystream in place. i and j
 * persist in the state, so consecutive calls continue one stream.
 */
#include "crypto/Rc4.h"

void Rc4SetKey(Rc4State* pState, const uint8_t* pKey, uint32_t u4KeyLength)
{
    // On bad arguments the function returns without touching the state. A zero length would divide
    // by zero in i % u4KeyLength.
    if (!pState || !pKey || u4KeyLength == 0)
        return;
    for (int i = 0; i < 256; ++i)
        pState->abS[i] = (uint8_t)i;
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // uint8_t arithmetic wraps modulo 256.
        j = (uint8_t)(j + pState->abS[i] + pKey[i % u4KeyLength]);
        uint8_t t = pState->abS[i];
        pState->abS[i] = pState->abS[j];
        pState->abS[j] = t;
    }
    pState->u1I = 0;
    pState->u1J = 0;
}

void Rc4Crypt(Rc4State* pState, uint8_t* pData, uint32_t u4Length)
{
    if (!pState || !pData)
        return;
    uint8_t i = pState->u1I, j = pState->u1J;
    for (uint32_t n = 0; n < u4Length; ++n) {
        i = (uint8_t)(i + 1);
        j = (uint8_t)(j + pState->abS[i]);
        uint8_t t = pState->abS[i];
        pState->abS[i] = pState->abS[j];
        pState->abS[j] = t;
        // Each output byte is S[S[i] + S[j]] taken after the swap.
        pData[n] ^= pState->abS[(uint8_t)(pState->abS[i] + pState->abS[j])];
    }
    pState->u1I = i;
    pState->u1J = j;
}
