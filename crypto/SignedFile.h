// Reader of the signed, enciphered language-file container.
#pragma once

#include <stdint.h>

#include "crypto/SignedContainer.h"

// Reads, deciphers and verifies the file at pszPath against the built-in public key.
// pBuffer null: only the plain length is reported in *pu4Length. Otherwise *pu4Length
// holds the buffer's capacity on entry and the plain document is copied when it fits.
// Once the file has passed every check *pu4Length is the plain length. No terminator
// is added. Returns 1 on success, 0 on failure.
int ReadSignedFile(const wchar_t* pszPath, uint8_t* pBuffer, uint32_t* pu4Length);

// ReadSignedFile that also tells why it failed (pStatus may be null), for tools.
int ReadSignedFileStatus(const wchar_t* pszPath, uint8_t* pBuffer, uint32_t* pu4Length, SignedStatus* pStatus);
