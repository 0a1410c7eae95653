// ReadSignedFile: the file-system side of the language-file container. It logs
// nothing; every failure is the same 0 to the installer.
#include "crypto/SignedFile.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "crypto/PublicKey.h"

namespace {

const int MAX_NAME_BYTES = 260;  // 259 and the terminator

// Reads exactly u8Length bytes in chunks of at most 0x10000000 so each count fits a DWORD; a read
// returning 0 bytes before the count is met fails.
bool ReadAll(HANDLE hFile, uint8_t* pBuffer, uint64_t u8Length)
{
    while (u8Length > 0) {
        DWORD dwChunk = u8Length > 0x10000000 ? 0x10000000 : (DWORD)u8Length;
        DWORD dwRead = 0;
        if (!ReadFile(hFile, pBuffer, dwChunk, &dwRead, nullptr) || dwRead == 0)
            return false;
        pBuffer += dwRead;
        u8Length -= dwRead;
    }
    return true;
}

// The file name as signed: the part after the last backslash, in the ANSI code page.
bool AnsiFileName(const wchar_t* pszPath, char (&szName)[MAX_NAME_BYTES], uint32_t& u4Length)
{
    const wchar_t* pszSlash = wcsrchr(pszPath, L'\\');
    const wchar_t* pszName = pszSlash ? pszSlash + 1 : pszPath;
    // With a length of -1 the count includes the terminator, so a 12-byte name gives 13 and
    // u4Length 12; a name too long for the buffer makes the call return 0.
    int nBytes = WideCharToMultiByte(CP_ACP, 0, pszName, -1, szName, MAX_NAME_BYTES, nullptr, nullptr);
    if (nBytes <= 0)
        return false;
    u4Length = (uint32_t)(nBytes - 1);
    return true;
}

SignedStatus ReadVerified(HANDLE hFile, const wchar_t* pszPath, uint8_t*& pFile, uint32_t& u4PlainLength)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size))
        return SIGNED_UNREADABLE;
    uint64_t u8Size = (uint64_t)size.QuadPart;
    if (u8Size < SIGNED_HEADER_SIZE)
        return SIGNED_TOO_SHORT;

    // The header decides the size before the whole file is read into memory.
    uint8_t abHeader[SIGNED_HEADER_SIZE];
    if (!ReadAll(hFile, abHeader, SIGNED_HEADER_SIZE))
        return SIGNED_UNREADABLE;
    PublicKey key;
    // The key is fetched before the header check because its modulus length is the signature
    // length the file size must include.
    if (!GetInstallerPublicKey(key))
        return SIGNED_NO_KEY;
    SignedStatus status = CheckSignedHeader(abHeader, u8Size, key.u2ModulusLength);
    if (status != SIGNED_OK)
        return status;

    // With a 32-bit size_t, a file that passed the size check can still be larger than malloc can
    // take.
    if (u8Size > (uint64_t)(size_t)-1)
        return SIGNED_NO_MEMORY;
    // After this point pFile is left for the caller to free on every outcome.
    pFile = (uint8_t*)malloc((size_t)u8Size);
    if (!pFile)
        return SIGNED_NO_MEMORY;
    // The header is copied rather than read again, since the file position is already past it.
    memcpy(pFile, abHeader, SIGNED_HEADER_SIZE);
    if (!ReadAll(hFile, pFile + SIGNED_HEADER_SIZE, u8Size - SIGNED_HEADER_SIZE))
        return SIGNED_UNREADABLE;

    char szName[MAX_NAME_BYTES];
    uint32_t u4NameLength = 0;
    if (!AnsiFileName(pszPath, szName, u4NameLength))
        return SIGNED_BAD_SIGNATURE;  // a name that has no ANSI form cannot match a signed one
    return OpenSignedContainer(pFile, u8Size, (const uint8_t*)szName, u4NameLength, key, u4PlainLength);
}

}  // namespace

int ReadSignedFileStatus(const wchar_t* pszPath, uint8_t* pBuffer, uint32_t* pu4Length, SignedStatus* pStatus)
{
    SignedStatus status = SIGNED_UNREADABLE;
    int nResult = 0;
    if (pszPath && pu4Length) {
        HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            uint8_t* pFile = nullptr;
            uint32_t u4PlainLength = 0;
            status = ReadVerified(hFile, pszPath, pFile, u4PlainLength);
            if (status == SIGNED_OK) {
                // A buffer that is too small still gets the plain length reported: capacity 100
                // and plain 150 give SIGNED_BUFFER_TOO_SMALL, *pu4Length 150 and a return of 0.
                if (pBuffer && *pu4Length < u4PlainLength) {
                    status = SIGNED_BUFFER_TOO_SMALL;
                } else {
                    if (pBuffer)
                        memcpy(pBuffer, pFile + SIGNED_HEADER_SIZE, u4PlainLength);
                    nResult = 1;
                }
                *pu4Length = u4PlainLength;
            }
            // Runs on every path once the file is open; pFile is still null when nothing was
            // allocated.
            free(pFile);
            CloseHandle(hFile);
        }
    }
    if (pStatus)
        *pStatus = status;
    return nResult;
}

int ReadSignedFile(const wchar_t* pszPath, uint8_t* pBuffer, uint32_t* pu4Length)
{
    return ReadSignedFileStatus(pszPath, pBuffer, pu4Length, nullptr);
}
