// The installer's public key: a resource of the running executable, else the build's key.
#include <windows.h>

#include "crypto/PublicKey.h"
#include "log/OvLog.h"

// Generated at build time from the build setting VANTOR_PUBLIC_KEY (BuildPublicKey.cpp).
extern const uint8_t g_abBuildPublicKey[];
// g_u4BuildPublicKeySize is the byte count of g_abBuildPublicKey.
extern const uint32_t g_u4BuildPublicKeySize;

// A null module handle searches the running executable's own resources.
bool GetInstallerPublicKey(PublicKey& key)
{
    HRSRC hInfo = FindResourceW(nullptr, MAKEINTRESOURCEW(PUBLIC_KEY_RESOURCE_ID),
                                MAKEINTRESOURCEW(PUBLIC_KEY_RESOURCE_TYPE));
    if (hInfo) {
        DWORD dwSize = SizeofResource(nullptr, hInfo);
        HGLOBAL hData = LoadResource(nullptr, hInfo);
        const void* pData = hData ? LockResource(hData) : nullptr;
        // A resource that is found but cannot be loaded, or is empty, fails here without falling
        // back to the build key.
        if (!pData || dwSize == 0) {
            OVLOG(OV_LOG_ERROR, "GetInstallerPublicKey()->Failed to load the public key resource, last error: %d.",
                  (int)GetLastError());
            return false;
        }
        if (!ParsePublicKey((const uint8_t*)pData, dwSize, key)) {
            OVLOG(OV_LOG_ERROR, "GetInstallerPublicKey()->The public key resource is damaged (%u bytes).",
                  (unsigned)dwSize);
            return false;
        }
        return true;
    }
    // The build key is used only when no resource was found.
    if (!ParsePublicKey(g_abBuildPublicKey, g_u4BuildPublicKeySize, key)) {
        OVLOG(OV_LOG_ERROR, "GetInstallerPublicKey()->This build has no valid public key (%u bytes).",
              (unsigned)g_u4BuildPublicKeySize);
        return false;
    }
    return true;
}
