#include "util/WorkArea.h"

#include <wchar.h>
#include <wctype.h>

#include <string>
#include <vector>

#include "log/OvLog.h"
#include "util/FileUtils.h"
#include "util/Utils.h"

namespace {

const wchar_t WORKING_DIRECTORY_PREFIX[] = L"OvManagerPackage_";
const wchar_t UNINSTALLER_COPY_PREFIX[] = L"Uinstallation_";
const size_t HEX_DIGITS = 8;
// Names drawn for a parked file before the work area counts as unusable.
const int MAX_PARKING_DRAWS = 100;
// A package nests folders at most 64 deep.
const int MAX_REMOVAL_DEPTH = 80;

// pszName is pszPrefix (any letter case), eight hexadecimal digits, then exactly
// pszSuffix (any letter case).
bool IsOurName(const wchar_t* pszName, const wchar_t* pszPrefix, const wchar_t* pszSuffix)
{
    if (!pszName)
        return false;
    const size_t nPrefix = wcslen(pszPrefix);
    if (wcslen(pszName) != nPrefix + HEX_DIGITS + wcslen(pszSuffix) || _wcsnicmp(pszName, pszPrefix, nPrefix) != 0 ||
        _wcsicmp(pszName + nPrefix + HEX_DIGITS, pszSuffix) != 0)
        return false;
    for (size_t i = nPrefix; i < nPrefix + HEX_DIGITS; ++i)
        if (!iswxdigit(pszName[i]))
            return false;
    return true;
}

// The names in an open directory, read through its handle: opening the directory again
// by name (FindFirstFileW) would clash with the handle's own sharing.
bool ListChildren(HANDLE hDir, std::vector<std::wstring>& names)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (!GetFileInformationByHandleEx(hDir, FileIdBothDirectoryInfo, buffer.data(), (DWORD)buffer.size()))
            return GetLastError() == ERROR_NO_MORE_FILES;
        for (size_t nOffset = 0;;) {
            const auto* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + nOffset);
            std::wstring strName(pInfo->FileName, pInfo->FileNameLength / sizeof(wchar_t));
            if (strName != L"." && strName != L"..")
                names.push_back(strName);
            if (!pInfo->NextEntryOffset)
                break;
            nOffset += pInfo->NextEntryOffset;
        }
    }
}

bool DeleteThroughHandle(HANDLE hFile)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(hFile, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

void RemoveHeldDirectory(HANDLE hDir, const std::wstring& strDir, int nDepth);

// Removes one entry of a held directory. Every entry is opened without following a
// link: a link (or a file or folder swapped for one meanwhile) is removed itself, never
// what it points at. A file that cannot go now (in use) is moved aside and deleted at
// the next restart; a folder that cannot, at the next restart.
void RemoveEntry(const std::wstring& strPath, int nDepth)
{
    HANDLE hEntry = CreateFileW(strPath.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                             SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hEntry == INVALID_HANDLE_VALUE) {
        OVLOG(OV_LOG_WARNING, "RemoveWorkingDirectory()->CreateFileW failed for %S, last error: %d; it goes at the "
              "next restart.", strPath.c_str(), (int)GetLastError());
        MoveFileExW(strPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(hEntry, &info);
    const bool bLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool bFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (bFolder && !bLink) {
        RemoveHeldDirectory(hEntry, strPath, nDepth + 1);
        return;
    }
    // Read-only would refuse the deletion; set on the entry itself, not on a link's target.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!bLink)
        SetFileInformationByHandle(hEntry, FileBasicInfo, &basic, sizeof(basic));
    const bool bDeleted = DeleteThroughHandle(hEntry);
    CloseHandle(hEntry);
    if (!bDeleted && !bLink)
        DelayDeleteFile(strPath.c_str());
}

// Removes everything in a directory held by hDir (DELETE access, no delete sharing, so
// that it cannot be renamed meanwhile), then the directory itself through that handle,
// which it closes.
void RemoveHeldDirectory(HANDLE hDir, const std::wstring& strDir, int nDepth)
{
    std::vector<std::wstring> names;
    if (!ListChildren(hDir, names))
        OVLOG(OV_LOG_ERROR, "RemoveWorkingDirectory()->GetFileInformationByHandleEx failed for %S, last error: %d.",
              strDir.c_str(), (int)GetLastError());
    // Deeper than any folder a package can hold: leave the rest to the restart.
    if (nDepth <= MAX_REMOVAL_DEPTH)
        for (const std::wstring& strName : names)
            RemoveEntry(strDir + L"\\" + strName, nDepth);
    const bool bDeleted = DeleteThroughHandle(hDir);
    const DWORD dwError = GetLastError();
    CloseHandle(hDir);
    if (!bDeleted) {
        OVLOG(OV_LOG_WARNING, "RemoveWorkingDirectory()->%S cannot go now (last error: %d); it goes at the next restart.",
              strDir.c_str(), (int)dwError);
        MoveFileExW(strDir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.bKnown && b.bKnown && a.dwVolume == b.dwVolume && a.dwIndexHigh == b.dwIndexHigh &&
           a.dwIndexLow == b.dwIndexLow;
}

bool GetProtectedWorkArea(std::wstring& strArea)
{
    wchar_t szWindows[MAX_PATH] = {0};
    UINT nLength = GetWindowsDirectoryW(szWindows, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "GetProtectedWorkArea()->GetWindowsDirectoryW failed, last error: %d.",
              (int)GetLastError());
        return false;
    }
    strArea = szWindows;
    if (strArea.back() != L'\\')
        strArea += L'\\';
    strArea += L"Temp";

    DWORD dwAttributes = GetFileAttributesW(strArea.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        if (!FileUtils::CreateDirectory_SD(strArea.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            OVLOG(OV_LOG_ERROR, "GetProtectedWorkArea()->CreateDirectory_SD failed for %S, last error: %d.",
                  strArea.c_str(), (int)GetLastError());
            return false;
        }
        dwAttributes = GetFileAttributesW(strArea.c_str());
    }
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        OVLOG(OV_LOG_ERROR, "GetProtectedWorkArea()->%S is not a plain directory (attributes 0x%08X); refused.",
              strArea.c_str(), (unsigned)dwAttributes);
        return false;
    }
    return true;
}

bool IsWorkingDirectoryName(const wchar_t* pszName)
{
    return IsOurName(pszName, WORKING_DIRECTORY_PREFIX, L"");
}

bool IsUninstallerCopyName(const wchar_t* pszName)
{
    return IsOurName(pszName, UNINSTALLER_COPY_PREFIX, L".exe");
}

HANDLE OpenDirectoryItself(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare)
{
    return CreateFileW(pszPath, dwAccess, dwShare, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool ReadIdentity(HANDLE hFile, FileIdentity& identity, bool& bReparsePoint)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(hFile, &info))
        return false;
    identity.dwVolume = info.dwVolumeSerialNumber;
    identity.dwIndexHigh = info.nFileIndexHigh;
    identity.dwIndexLow = info.nFileIndexLow;
    identity.bKnown = true;
    bReparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

WorkDirRemoval RemoveWorkingDirectory(const wchar_t* pszPath, const FileIdentity* pExpected)
{
    std::wstring strDir(pszPath ? pszPath : L"");
    while (strDir.size() > 3 && strDir.back() == L'\\')
        strDir.pop_back();

    // DELETE access without delete sharing: refused while a live run holds the directory,
    // and while this handle is open nobody can rename the directory away.
    HANDLE hDir = OpenDirectoryItself(strDir.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (hDir == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return WorkDirMissing;
        if (dwError == ERROR_SHARING_VIOLATION)
            return WorkDirHeld;
        OVLOG(OV_LOG_ERROR, "RemoveWorkingDirectory()->CreateFileW failed for %S, last error: %d.",
              strDir.c_str(), (int)dwError);
        return WorkDirRefused;
    }
    FileIdentity identity;
    bool bNotPlain = false;
    if (!ReadIdentity(hDir, identity, bNotPlain)) {
        OVLOG(OV_LOG_ERROR, "RemoveWorkingDirectory()->GetFileInformationByHandle failed for %S, last error: %d.",
              strDir.c_str(), (int)GetLastError());
        CloseHandle(hDir);
        return WorkDirRefused;
    }
    if (bNotPlain) {
        OVLOG(OV_LOG_ERROR, "RemoveWorkingDirectory()->%S is a reparse point or not a directory; nothing removed.",
              strDir.c_str());
        CloseHandle(hDir);
        return WorkDirRefused;
    }
    if (pExpected && !SameFile(identity, *pExpected)) {
        OVLOG(OV_LOG_ERROR, "RemoveWorkingDirectory()->%S is not the directory this run created; nothing removed.",
              strDir.c_str());
        CloseHandle(hDir);
        return WorkDirRefused;
    }

    RemoveHeldDirectory(hDir, strDir, 0);
    return WorkDirRemoved;
}

int SweepWorkArea(const wchar_t* pszArea)
{
    std::wstring strArea(pszArea ? pszArea : L"");
    if (strArea.empty())
        return 0;
    if (strArea.back() == L'\\')
        strArea.pop_back();
    int nSwept = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strArea + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const bool bDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool bLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        std::wstring strPath = strArea + L"\\" + fd.cFileName;
        if (bDirectory && !bLink && IsWorkingDirectoryName(fd.cFileName)) {
            WorkDirRemoval removal = RemoveWorkingDirectory(strPath.c_str(), nullptr);
            if (removal == WorkDirRemoved) {
                OVLOG(OV_LOG_INFO, "SweepWorkArea()->Removed the working directory %S left by an earlier run.",
                      strPath.c_str());
                ++nSwept;
            } else if (removal == WorkDirHeld) {
                OVLOG(OV_LOG_INFO, "SweepWorkArea()->%S belongs to a live run; kept.", strPath.c_str());
            }
        } else if (!bDirectory && !bLink && IsUninstallerCopyName(fd.cFileName)) {
            // A running copy cannot be deleted, nor one still held open by the run making it.
            if (DeleteFileW(strPath.c_str())) {
                OVLOG(OV_LOG_INFO, "SweepWorkArea()->Removed the uninstaller copy %S left by an earlier run.",
                      strPath.c_str());
                ++nSwept;
            } else {
                OVLOG(OV_LOG_INFO, "SweepWorkArea()->%S is in use (last error: %d); kept.", strPath.c_str(),
                      (int)GetLastError());
            }
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nSwept;
}

namespace {
// Written and read on one thread at a time: the removal parks, the exit reads.
std::vector<std::wstring> g_parked;
}  // namespace

bool ParkInWorkArea(const wchar_t* pszPath)
{
    std::wstring strArea;
    if (!pszPath || !GetProtectedWorkArea(strArea))
        return false;
    // Numbers that differ between processes and calls; a name that is taken draws again.
    DWORD dwNumber = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int nDraw = 0; nDraw < MAX_PARKING_DRAWS; ++nDraw, ++dwNumber) {
        wchar_t szNumber[16] = {0};
        swprintf(szNumber, 16, L"%08X", (unsigned)dwNumber);
        const std::wstring strParked = strArea + L"\\" + UNINSTALLER_COPY_PREFIX + szNumber + L".exe";
        if (MoveFileExW(pszPath, strParked.c_str(), 0)) {
            OVLOG(OV_LOG_INFO, "ParkInWorkArea()->Moved %S to %S.", pszPath, strParked.c_str());
            g_parked.push_back(strParked);
            return true;
        }
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_ALREADY_EXISTS && dwError != ERROR_FILE_EXISTS) {
            OVLOG(OV_LOG_ERROR, "ParkInWorkArea()->MoveFileExW failed for %S, last error: %d.", pszPath, (int)dwError);
            return false;
        }
    }
    OVLOG(OV_LOG_ERROR, "ParkInWorkArea()->No free name in %S for %S.", strArea.c_str(), pszPath);
    return false;
}

std::vector<std::wstring> ParkedFiles()
{
    return g_parked;
}
