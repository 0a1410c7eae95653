// The uninstaller step of the file deployment. Setup.exe carries a small uninstaller
// (package/UninstallerImage.h); it is written under a temporary name beside the
// destination and renamed into place, so a run killed half-way never leaves a damaged
// uninstaller where the product's entry points. A Setup.exe without one copies itself.
#include <windows.h>

#include "config/TextValue.h"
#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "package/UninstallerImage.h"

int32_t CPackageExecutor::PlaceUninstaller(const wchar_t* pszDest)
{
    if (!pszDest || !*pszDest) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::PlaceUninstaller()->No uninstaller destination.");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CStringW strTemp = UninstallerTempPath(pszDest);
    if (strTemp.GetLength() >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::PlaceUninstaller()->%S is too long a path.", strTemp.GetString());
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }

    switch (WriteUninstallerImage(nullptr, strTemp)) {
    case UninstallerWriteFailed:
        return 0;
    case UninstallerNotEmbedded: {
        OVLOG(OV_LOG_INFO, "CPackageExecutor::PlaceUninstaller()->No uninstaller embedded; copying the installer.");
        wchar_t szSelf[MAX_PATH] = {0};
        DWORD dwLength = GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        if (dwLength == 0 || dwLength >= MAX_PATH) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::PlaceUninstaller()->Failed to call GetModuleFileName, last error: %d",
                  (int)GetLastError());
            return 0;
        }
        return CopyFile(szSelf, pszDest);
    }
    default:
        break;
    }

    int32_t nResult = CopyFile(strTemp, pszDest, true);
    // Left when the installed uninstaller is newer, or when the rename failed.
    DWORD dwError = GetLastError();
    if (GetFileAttributesW(strTemp) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(strTemp))
        OVLOG(OV_LOG_WARNING, "CPackageExecutor::PlaceUninstaller()->Failed to call DeleteFile(%S), last error: %d.",
              strTemp.GetString(), (int)GetLastError());
    SetLastError(dwError);
    return nResult;
}
