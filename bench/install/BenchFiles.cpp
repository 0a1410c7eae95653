/*
 * Walks, copies, compares and deletes file trees with the Win32 find, attribute and copy calls.
 * ListFiles gives the sorted relative paths that TotalSize, CopyTree and CountMismatches take, and
 * each of those three reaches a file as root, backslash, then relative path. ListInto enters every
 * sub-folder, while RemoveTree and AddFootprint do not enter folders that are reparse points.
 * FootprintOf rounds each file up to the cluster size of the drive named in the path. Most
 * failures are ignored or counted rather than reported.
 */
#include "bench/install/BenchFiles.h"

#include <string.h>

#include <algorithm>

namespace {

bool IsDots(const wchar_t* pszName)
{
    return !wcscmp(pszName, L".") || !wcscmp(pszName, L"..");
}

// Appends the files below strRoot\strRelative, recursing into each sub-folder. An empty
// strRelative stands for the root, so top-level names come out with no leading backslash. A folder
// that cannot be opened adds nothing.
void ListInto(const std::wstring& strRoot, const std::wstring& strRelative, std::vector<std::wstring>& files)
{
    WIN32_FIND_DATAW fd;
    const std::wstring strFolder = strRelative.empty() ? strRoot : strRoot + L"\\" + strRelative;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsDots(fd.cFileName))
            continue;
        const std::wstring strChild = strRelative.empty() ? fd.cFileName : strRelative + L"\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListInto(strRoot, strChild, files);
        else
            files.push_back(strChild);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

// False for a missing path and for a folder. So a folder standing where a payload file should be
// counts as a mismatch in CountMismatches.
bool FileSize(const std::wstring& strPath, uint64_t& u8Size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(strPath.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    u8Size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    return true;
}

// Reads the whole file with one ReadFile and refuses files of 1 GiB or more. An empty file gives
// an empty vector and true without reading. The caller reuses the vector, and resize keeps its
// capacity from file to file.
bool ReadWhole(const std::wstring& strPath, std::vector<char>& bytes)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool bOk = GetFileSizeEx(hFile, &size) && size.QuadPart < (1 << 30);
    if (bOk) {
        bytes.resize((size_t)size.QuadPart);
        DWORD dwRead = 0;
        bOk = bytes.empty() || (ReadFile(hFile, bytes.data(), (DWORD)bytes.size(), &dwRead, nullptr) &&
                                dwRead == bytes.size());
    }
    CloseHandle(hFile);
    return bOk;
}

// The folder part of a relative path: "a\b\f" gives "a\b", and "f" gives "".
std::wstring ParentOf(const std::wstring& strPath)
{
    const size_t iSlash = strPath.rfind(L'\\');
    return iSlash == std::wstring::npos ? std::wstring() : strPath.substr(0, iSlash);
}

}  // namespace

std::vector<std::wstring> ListFiles(const std::wstring& strRoot)
{
    std::vector<std::wstring> files;
    ListInto(strRoot, L"", files);
    // CopyTree relies on this sorted order to create each folder once.
    std::sort(files.begin(), files.end());
    return files;
}

uint64_t TotalSize(const std::wstring& strRoot, const std::vector<std::wstring>& files)
{
    uint64_t u8Total = 0;
    for (const std::wstring& strFile : files) {
        uint64_t u8Size = 0;
        if (FileSize(strRoot + L"\\" + strFile, u8Size))
            u8Total += u8Size;
    }
    return u8Total;
}

bool CopyTree(const std::wstring& strFrom, const std::wstring& strTo, const std::vector<std::wstring>& files)
{
    // The result is ignored, so an existing target root is fine.
    CreateDirectoryW(strTo.c_str(), nullptr);
    std::wstring strMadeFolder;
    for (const std::wstring& strFile : files) {
        // The list is sorted, so each folder is met once, as a copy that walks the
        // tree would create it.
        const std::wstring strFolder = ParentOf(strFile);
        if (!strFolder.empty() && strFolder != strMadeFolder) {
            CreateDirectoryW((strTo + L"\\" + strFolder).c_str(), nullptr);
            strMadeFolder = strFolder;
        }
        // FALSE lets the copy overwrite a file already at the target.
        if (!CopyFileW((strFrom + L"\\" + strFile).c_str(), (strTo + L"\\" + strFile).c_str(), FALSE))
            return false;
    }
    return true;
}

int CountMismatches(const std::wstring& strPayload, const std::wstring& strInstalled,
                    const std::vector<std::wstring>& files, int nCompareEvery)
{
    int nBad = 0;
    std::vector<char> expected, actual;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::wstring strSource = strPayload + L"\\" + files[i];
        const std::wstring strTarget = strInstalled + L"\\" + files[i];
        // With nCompareEvery 10, files 0, 10, 20 and so on are read and compared whole, and the
        // rest by size. A value of 0 or less compares sizes only. A file missing on either side
        // counts once.
        if (nCompareEvery > 0 && i % nCompareEvery == 0) {
            if (!ReadWhole(strSource, expected) || !ReadWhole(strTarget, actual) || expected != actual)
                ++nBad;
            continue;
        }
        uint64_t u8Expected = 0, u8Actual = 0;
        if (!FileSize(strSource, u8Expected) || !FileSize(strTarget, u8Actual) || u8Expected != u8Actual)
            ++nBad;
    }
    return nBad;
}

void RemoveTree(const std::wstring& strPath)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (IsDots(fd.cFileName))
                continue;
            const std::wstring strChild = strPath + L"\\" + fd.cFileName;
            // Read-only is cleared first, because DeleteFileW refuses a read-only file.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                SetFileAttributesW(strChild.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(strChild.c_str());
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveDirectoryW(strChild.c_str());
            } else {
                RemoveTree(strChild);
            }
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    // Errors along the way are ignored; this last call removes the folder only if it ended up
    // empty.
    RemoveDirectoryW(strPath.c_str());
}

bool PathExists(const std::wstring& strPath)
{
    return GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Bytes per cluster of the path's drive: "D:\x" asks "D:\", and a path without a drive letter asks
// "C:\". For example, 8 sectors of 512 bytes give 4096, which is also the fallback when the volume
// cannot be asked.
uint64_t ClusterSize(const std::wstring& strPath)
{
    wchar_t szRoot[4] = L"C:\\";
    if (strPath.size() > 2 && strPath[1] == L':')
        szRoot[0] = strPath[0];
    DWORD dwSectorsPerCluster = 0, dwBytesPerSector = 0, dwFree = 0, dwTotal = 0;
    if (!GetDiskFreeSpaceW(szRoot, &dwSectorsPerCluster, &dwBytesPerSector, &dwFree, &dwTotal) ||
        !dwSectorsPerCluster || !dwBytesPerSector)
        return 4096;
    return (uint64_t)dwSectorsPerCluster * dwBytesPerSector;
}

void AddFootprint(const std::wstring& strPath, uint64_t u8Cluster, Footprint& footprint)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsDots(fd.cFileName))
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                AddFootprint(strPath + L"\\" + fd.cFileName, u8Cluster, footprint);
            continue;
        }
        const uint64_t u8Size = ((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
        ++footprint.u8Files;
        footprint.u8Bytes += u8Size;
        // Rounds up to whole clusters. With 4096-byte clusters, 5000 bytes give (5000 + 4095) /
        // 4096 = 2 clusters, or 8192 bytes. An empty file adds 0.
        footprint.u8OnDisk += (u8Size + u8Cluster - 1) / u8Cluster * u8Cluster;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

}  // namespace

Footprint FootprintOf(const std::wstring& strPath)
{
    Footprint footprint;
    const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return footprint;
    const uint64_t u8Cluster = ClusterSize(strPath);
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        AddFootprint(strPath, u8Cluster, footprint);
    } else {
        uint64_t u8Size = 0;
        // A failed size query leaves 0, so the file still counts once, with no bytes.
        FileSize(strPath, u8Size);
        footprint.u8Files = 1;
        footprint.u8Bytes = u8Size;
        footprint.u8OnDisk = (u8Size + u8Cluster - 1) / u8Cluster * u8Cluster;
    }
    return footprint;
}
