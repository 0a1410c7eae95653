/*
 * Finds resources of type 256 in a module and writes the embedded uninstaller image to a file.
 * Both lookups go through FindResourceBytes, which falls back to the executable when the module is
 * null. Marker resource 166 identifies an uninstaller, and resource 167 holds the image.
 * WriteUninstallerImage writes the image in 1 MiB pieces, then flushes. On any failure it deletes
 * the partial file and restores the saved error.
 */
#include "package/UninstallerImage.h"

#include "log/OvLog.h"
#include "package/PackageParser.h"

namespace {

const wchar_t TEMP_SUFFIX[] = L".new";
const DWORD WRITE_PIECE = 1024 * 1024;

bool FindResourceBytes(HMODULE hModule, WORD wId, const void*& pData, DWORD& dwSize)
{
    if (!hModule)
        hModule = GetModuleHandleW(nullptr);
    HRSRC hResource = FindResourceW(hModule, MAKEINTRESOURCEW(wId), MAKEINTRESOURCEW(PACKAGE_RESOURCE_TYPE));
    if (!hResource)
        return false;
    HGLOBAL hData = LoadResource(hModule, hResource);
    pData = hData ? LockResource(hData) : nullptr;
    dwSize = SizeofResource(hModule, hResource);
    // A resource that is found but empty counts as absent.
    return pData && dwSize > 0;
}

}  // namespace

bool IsUninstallerImage(HMODULE hModule)
{
    const void* pData = nullptr;
    DWORD dwSize = 0;
    return FindResourceBytes(hModule, UNINSTALLER_MARKER_RESOURCE_ID, pData, dwSize);
}

bool FindUninstallerImage(HMODULE hModule, const void*& pData, DWORD& dwSize)
{
    return FindResourceBytes(hModule, UNINSTALLER_RESOURCE_ID, pData, dwSize);
}

CStringW UninstallerTempPath(const wchar_t* pszDest)
{
    CStringW strPath(pszDest);
    // For example, "C:\App\Uninstall.exe" becomes "C:\App\Uninstall.exe.new".
    strPath += TEMP_SUFFIX;
    return strPath;
}

UninstallerWriteResult WriteUninstallerImage(HMODULE hModule, const wchar_t* pszPath)
{
    const void* pData = nullptr;
    DWORD dwSize = 0;
    if (!FindUninstallerImage(hModule, pData, dwSize))
        return UninstallerNotEmbedded;

    // A leftover of a killed run may be read-only, which would refuse the new file.
    SetFileAttributesW(pszPath, FILE_ATTRIBUTE_NORMAL);
    // Share mode 0 keeps other handles off the file while it is written.
    HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        OVLOG(OV_LOG_ERROR, "WriteUninstallerImage()->CreateFileW(%S) failed, last error: %d.", pszPath,
              (int)GetLastError());
        return UninstallerWriteFailed;
    }
    const char* pBytes = static_cast<const char*>(pData);
    bool bOk = true;
    DWORD dwError = 0;
    for (DWORD dwDone = 0; bOk && dwDone < dwSize;) {
        // For example, a 2.5 MiB image is written as 1 MiB, 1 MiB, then 0.5 MiB.
        DWORD dwWant = dwSize - dwDone < WRITE_PIECE ? dwSize - dwDone : WRITE_PIECE;
        DWORD dwWritten = 0;
        // A write that reports success but wrote fewer bytes also counts as failure.
        bOk = WriteFile(hFile, pBytes + dwDone, dwWant, &dwWritten, nullptr) && dwWritten == dwWant;
        if (!bOk) {
            dwError = GetLastError();
            OVLOG(OV_LOG_ERROR, "WriteUninstallerImage()->WriteFile(%S) failed, last error: %d.", pszPath,
                  (int)dwError);
        }
        dwDone += dwWant;
    }
    if (bOk && !FlushFileBuffers(hFile)) {
        dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "WriteUninstallerImage()->FlushFileBuffers(%S) failed, last error: %d.", pszPath,
              (int)dwError);
        bOk = false;
    }
    CloseHandle(hFile);
    if (bOk)
        return UninstallerWritten;
    // Deleting the file may overwrite the last error, so the saved code is set again afterwards.
    DeleteFileW(pszPath);
    SetLastError(dwError);
    return UninstallerWriteFailed;
}
