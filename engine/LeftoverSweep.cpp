/*
 * Deletes the ExtractFile leftovers in the folder of a given path, once per folder per run: the
 * folder's full form is recorded in _swept, and only non-directory matches of *.ovf that
 * IsExtractLeftoverName accepts are deleted.
 */
#include "engine/LeftoverSweep.h"

#include <windows.h>

#include "log/OvLog.h"
#include "package/ExtractRule.h"

void CLeftoverSweep::SweepFolderOf(const wchar_t* pszPath)
{
    const std::wstring strPath = pszPath ? pszPath : L"";
    const size_t iSlash = strPath.rfind(L'\\');
    // A path with no backslash names no folder, so nothing is swept and nothing is recorded.
    if (iSlash == std::wstring::npos)
        return;
    const std::wstring strFolder = strPath.substr(0, iSlash + 1);
    const std::wstring strKey = FullPathOf(strFolder);
    // When FullPathOf gives nothing, the folder is neither swept nor recorded, so a later call
    // tries it again; a folder already in _swept returns here.
    if (strKey.empty() || !_swept.insert(strKey).second)
        return;

    WIN32_FIND_DATAW fd;
    // The wildcard only narrows the listing; the name check below decides what is deleted.
    HANDLE hFind = FindFirstFileW((strFolder + L"*.ovf").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsExtractLeftoverName(fd.cFileName))
            continue;
        const std::wstring strFile = strFolder + fd.cFileName;
        if (DeleteFileW(strFile.c_str()))
            OVLOG(OV_LOG_INFO, "CLeftoverSweep::SweepFolderOf()->Removed %S, left by an earlier run.", strFile.c_str());
        else
            OVLOG(OV_LOG_WARNING, "CLeftoverSweep::SweepFolderOf()->DeleteFileW(%S) failed, last error: %d; it stays.",
                  strFile.c_str(), (int)GetLastError());
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}
