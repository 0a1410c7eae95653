#include "package/ExtractFiles.h"

#include <string.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "package/BackwardReader.h"
#include "util/Utils.h"

namespace {

const uint32_t MAX_STORED_STRING = 260;  // lengths of 260 or more are invalid
// Large enough that an entry of a usual size goes in one read and one write: each call
// into the system costs far more than copying the bytes.
const DWORD COPY_BUFFER_SIZE = 64 * 1024;
// Sharing as the C runtime's fopen shares.
const DWORD PACKAGE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool ReadU32(CBackwardReader& file, uint32_t& u4Value)
{
    unsigned char b[4];
    if (file.Read(b, 4) != 4)
        return false;
    u4Value = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return true;
}

// Reads "bytes, then their 32-bit length" backwards. The file position is just
// past the length; afterwards it is at the string's first byte.
bool ReadStoredString(CBackwardReader& file, char (&szBuffer)[MAX_STORED_STRING], uint32_t& u4Length)
{
    memset(szBuffer, 0, sizeof(szBuffer));
    if (!file.SeekBack(4) || !ReadU32(file, u4Length))
        return false;
    if (u4Length >= MAX_STORED_STRING)
        return false;
    if (!file.SeekBack(4 + (long)u4Length))
        return false;
    if (file.Read(szBuffer, u4Length) != u4Length)
        return false;
    return file.SeekBack((long)u4Length);
}

CStringW AnsiToWide(const char* pszText)
{
    wchar_t szWide[MAX_STORED_STRING] = {0};
    MultiByteToWideChar(CP_THREAD_ACP, 0, pszText, -1, szWide, MAX_STORED_STRING);
    szWide[MAX_STORED_STRING - 1] = L'\0';
    return CStringW(szWide);
}

// Reads one entry record backwards; the position ends at the record's first byte.
bool ReadRecord(CBackwardReader& file, CFileInfo& info)
{
    char szName[MAX_STORED_STRING];
    uint32_t u4Length = 0;
    if (!ReadStoredString(file, szName, u4Length))
        return false;
    unsigned char u1Flags = 0;
    if (!file.SeekBack(1) || file.Read(&u1Flags, 1) != 1)
        return false;
    uint32_t u4Size = 0, u4Offset = 0;
    if (!file.SeekBack(1 + 4) || !ReadU32(file, u4Size))
        return false;
    if (!file.SeekBack(4 + 4) || !ReadU32(file, u4Offset))
        return false;
    if (!file.SeekBack(4))
        return false;
    info._strName = AnsiToWide(szName);
    info._u1Flags = u1Flags;
    info._u4Size = u4Size;
    info._u4Offset = u4Offset;
    return true;
}

// Whether a folder path passes through a "." or ".." level, which the system folds away
// when it tests the whole path but not when the path is walked level by level.
bool HasDotLevel(const CStringW& strPath)
{
    const std::wstring& str = strPath.Str();
    size_t iStart = 0;
    for (size_t i = 0; i <= str.size(); ++i) {
        if (i < str.size() && str[i] != L'\\' && str[i] != L'/')
            continue;
        const std::wstring strLevel = str.substr(iStart, i - iStart);
        if (strLevel == L"." || strLevel == L"..")
            return true;
        iStart = i + 1;
    }
    return false;
}

// The folders above a destination file. Most entries share their folder with the one
// before: one test instead of one per level. A path through "." or ".." is walked level
// by level as written. (The generic rule would take a name without a dot, such as
// "LICENSE", for a folder and create a folder in the file's place.)
void MakeFoldersAbove(const CStringW& strDestPath)
{
    int iSlash = strDestPath.ReverseFind(L'\\');
    if (iSlash > 0) {
        CStringW strFolder = strDestPath.Left(iSlash + 1);
        if (HasDotLevel(strFolder) || !IsDirectory(strFolder))
            CreateDirectoryPath(strFolder);
    }
}

// The system's own form of a path ("\??\C:\..." or "\??\UNC\server\..."), which a rename
// through an open handle takes; empty when the path has no such form.
std::wstring SystemPathOf(const wchar_t* pszPath)
{
    wchar_t szFull[MAX_PATH * 2] = {0};
    DWORD nLength = GetFullPathNameW(pszPath, MAX_PATH * 2, szFull, nullptr);
    if (nLength == 0 || nLength >= MAX_PATH * 2)
        return std::wstring();
    std::wstring strFull(szFull);
    if (strFull.compare(0, 4, L"\\\\?\\") == 0)
        return L"\\??\\" + strFull.substr(4);
    if (strFull.size() > 2 && strFull[1] == L':' && strFull[2] == L'\\')
        return L"\\??\\" + strFull;
    if (strFull.compare(0, 2, L"\\\\") == 0)
        return L"\\??\\UNC\\" + strFull.substr(2);
    return std::wstring();
}

// Gives an open file another name, refused when something of that name exists. The
// handle needs DELETE access.
bool RenameOpenFile(HANDLE hFile, const CStringW& strNewPath)
{
    const std::wstring strName = SystemPathOf(strNewPath);
    if (strName.empty())
        return false;
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + strName.size() * sizeof(wchar_t));
    FILE_RENAME_INFO* pInfo = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    pInfo->ReplaceIfExists = FALSE;
    pInfo->RootDirectory = nullptr;
    pInfo->FileNameLength = (DWORD)(strName.size() * sizeof(wchar_t));
    memcpy(pInfo->FileName, strName.c_str(), (strName.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(hFile, FileRenameInfo, pInfo, (DWORD)info.size()) != FALSE;
}

}  // namespace

BOOL CExtractFiles::ReadList(CBackwardReader& file, List& list)
{
    if (!_setListsRead.insert(file.Tell()).second)
        return FALSE;

    uint32_t u4Count = 0;
    if (!file.SeekBack(4) || !ReadU32(file, u4Count))
        return FALSE;
    if (!file.SeekBack(8) || !ReadU32(file, list.u4Base))
        return FALSE;
    if (!file.SeekBack(4))
        return FALSE;

    // Every record moves the position back by at least 13 bytes, so a damaged
    // count ends at the start of the file.
    for (uint32_t i = 0; i < u4Count; ++i) {
        CFileInfo info;
        if (!ReadRecord(file, info))
            return FALSE;
        list.records.Add(info);
    }
    return TRUE;
}

BOOL CExtractFiles::LoadFileList(const CStringW& strPackagePath)
{
    // A run, or an adopted handle, holds the package the list was read from before.
    ReleasePackage();
    _strPackagePath = strPackagePath;
    _bByHandleOnly = false;
    CBackwardReader file;
    if (!file.Open(strPackagePath))
        return FALSE;
    return LoadFrom(file);
}

BOOL CExtractFiles::LoadFileList(const CStringW& strPackagePath, HANDLE hPackage)
{
    ReleasePackage();
    _strPackagePath = strPackagePath;
    _bByHandleOnly = true;
    if (hPackage == INVALID_HANDLE_VALUE || !hPackage)
        return FALSE;
    _hOwnPackage = hPackage;
    CBackwardReader file;
    if (!file.Attach(hPackage))
        return FALSE;
    return LoadFrom(file);
}

void CExtractFiles::ReleasePackage()
{
    ReleaseRun();
    if (_hOwnPackage != INVALID_HANDLE_VALUE)
        CloseHandle(_hOwnPackage);
    _hOwnPackage = INVALID_HANDLE_VALUE;
}

BOOL CExtractFiles::LoadFrom(CBackwardReader& file)
{
    _setListsRead.clear();
    char szSignature[MAX_STORED_STRING];
    uint32_t u4Length = 0;
    List root;
    if (!file.Seek(file.Size()) || !ReadStoredString(file, szSignature, u4Length) ||
        strcmp(szSignature, PACKAGE_SIGNATURE) != 0 || !ReadList(file, root))
        return FALSE;

    for (int i = 0; i < root.records.GetSize(); ++i) {
        CFileInfo& record = root.records[i];
        record._u4Offset += root.u4Base;
        // At the root only the exact value 0x80 marks a directory.
        if (record._u1Flags == PACKAGE_FLAG_DIRECTORY) {
            ReadDirectory(file, record, L"\\", 1);
        } else {
            record._strPath = record._strName;
            _arrFileList.Add(record);
        }
    }
    IndexPaths();
    return TRUE;
}

void CExtractFiles::IndexPaths()
{
    _arrByPath.resize(_arrFileList.GetSize());
    std::iota(_arrByPath.begin(), _arrByPath.end(), 0);
    // Stable: equal paths keep their list order, so the first of them is found first.
    std::stable_sort(_arrByPath.begin(), _arrByPath.end(), [this](int a, int b) {
        return _arrFileList[a]._strPath.Str() < _arrFileList[b]._strPath.Str();
    });
}

BOOL CExtractFiles::ReadDirectory(CBackwardReader& file, const CFileInfo& dirRecord, const CStringW& strPrefix,
                                  int nDepth)
{
    if (nDepth > PACKAGE_MAX_DIRECTORY_DEPTH)
        return FALSE;
    CStringW strPath = strPrefix;
    if (strPath.IsEmpty() || strPath.GetAt(strPath.GetLength() - 1) != L'\\')
        strPath += L'\\';
    strPath += dirRecord._strName;

    // Positions are signed 32-bit file offsets.
    long nListEnd = (long)(int32_t)(dirRecord._u4Offset + dirRecord._u4Size);
    List list;
    if (!file.Seek(nListEnd) || !ReadList(file, list))
        return FALSE;

    for (int i = 0; i < list.records.GetSize(); ++i) {
        CFileInfo& record = list.records[i];
        record._u4Offset += list.u4Base;
        if (record._u1Flags & PACKAGE_FLAG_DIRECTORY) {
            if (!ReadDirectory(file, record, strPath, nDepth + 1))
                return FALSE;
        } else {
            record._strPath = strPath + L"\\" + record._strName;
            _arrFileList.Add(record);
        }
    }
    return TRUE;
}

const CFileInfo* CExtractFiles::FindEntry(const CStringW& strEntryPath) const
{
    auto pathBefore = [this](int i, const CStringW& strPath) { return _arrFileList[i]._strPath.Str() < strPath.Str(); };
    auto it = std::lower_bound(_arrByPath.begin(), _arrByPath.end(), strEntryPath, pathBefore);
    if (it != _arrByPath.end() && _arrFileList[*it]._strPath == strEntryPath)
        return &_arrFileList[*it];
    return nullptr;
}

BOOL CExtractFiles::ExtractEntry(const CStringW& strEntryPath, const CStringW& strDestPath)
{
    MakeFoldersAbove(strDestPath);
    const CFileInfo* pInfo = FindEntry(strEntryPath);
    return pInfo && CopyEntry(*pInfo, strDestPath);
}

BOOL CExtractFiles::ExtractEntryAndPlace(const CStringW& strEntryPath, const CStringW& strTempPath,
                                         const CStringW& strFinalPath, bool& bPlaced)
{
    bPlaced = false;
    MakeFoldersAbove(strTempPath);
    const CFileInfo* pInfo = FindEntry(strEntryPath);
    if (!pInfo)
        return FALSE;
    HANDLE hTemp = CopyToNewFile(*pInfo, strTempPath, GENERIC_WRITE | DELETE);
    if (hTemp == INVALID_HANDLE_VALUE)
        return FALSE;
    // Renamed through the handle it is still open with: a rename by name would open
    // the file again and look for the new name first.
    bPlaced = RenameOpenFile(hTemp, strFinalPath);
    CloseHandle(hTemp);
    return TRUE;
}

BOOL CExtractFiles::CopyEntry(const CFileInfo& fileInfo, const CStringW& strDestPath)
{
    HANDLE hDest = CopyToNewFile(fileInfo, strDestPath, GENERIC_WRITE);
    if (hDest == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(hDest);
    return TRUE;
}

HANDLE CExtractFiles::CopyToNewFile(const CFileInfo& fileInfo, const CStringW& strDestPath, DWORD dwAccess)
{
    // Without security attributes the handles are not inheritable: they stay in this
    // process, never in the programs the installer starts.
    HANDLE hPackage = _hOwnPackage != INVALID_HANDLE_VALUE ? _hOwnPackage : _hRunPackage;
    const bool bOpenedHere = hPackage == INVALID_HANDLE_VALUE;
    if (bOpenedHere) {
        // An adopted package that was let go is not opened again by name.
        if (_bByHandleOnly) {
            SetLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
        }
        hPackage = CreateFileW(_strPackagePath, GENERIC_READ, PACKAGE_SHARE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (hPackage == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
    }
    HANDLE hDest = INVALID_HANDLE_VALUE;
    if (!strDestPath.IsEmpty() && !(fileInfo._u1Flags & PACKAGE_FLAG_DIRECTORY))
        hDest = CreateFileW(strDestPath, dwAccess, PACKAGE_SHARE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (hDest != INVALID_HANDLE_VALUE && !CopyBytes(hPackage, fileInfo, hDest)) {
        DWORD dwError = GetLastError();
        CloseHandle(hDest);
        SetLastError(dwError);
        hDest = INVALID_HANDLE_VALUE;
    }
    if (bOpenedHere) {
        DWORD dwError = GetLastError();
        CloseHandle(hPackage);
        SetLastError(dwError);
    }
    return hDest;
}

BOOL CExtractFiles::CopyBytes(HANDLE hPackage, const CFileInfo& fileInfo, HANDLE hDest)
{
    // Positions are signed 32-bit file offsets: one past 2 GiB is a failed seek.
    LARGE_INTEGER position;
    position.QuadPart = (int32_t)fileInfo._u4Offset;
    if (!SetFilePointerEx(hPackage, position, nullptr, FILE_BEGIN))
        return FALSE;
    std::vector<char> buffer(fileInfo._u4Size < COPY_BUFFER_SIZE ? fileInfo._u4Size : COPY_BUFFER_SIZE);
    uint32_t u4Left = fileInfo._u4Size;
    while (u4Left > 0) {
        DWORD dwWant = u4Left < buffer.size() ? u4Left : (DWORD)buffer.size();
        DWORD dwRead = 0;
        // A package shorter than its records claim: stop instead of spinning.
        if (!ReadFile(hPackage, buffer.data(), dwWant, &dwRead, nullptr))
            return FALSE;
        if (dwRead == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return FALSE;
        }
        DWORD dwWritten = 0;
        if (!WriteFile(hDest, buffer.data(), dwRead, &dwWritten, nullptr) || dwWritten != dwRead)
            return FALSE;
        u4Left -= dwRead;
    }
    return TRUE;
}

BOOL CExtractFiles::OpenRun()
{
    if (_bByHandleOnly) {
        ++_nRunDepth;
        return _hOwnPackage != INVALID_HANDLE_VALUE;
    }
    if (++_nRunDepth > 1)
        return _hRunPackage != INVALID_HANDLE_VALUE;
    // Every copy seeks before it reads, so the one position of the handle is no
    // concern.
    _hRunPackage = CreateFileW(_strPackagePath, GENERIC_READ, PACKAGE_SHARE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return _hRunPackage != INVALID_HANDLE_VALUE;
}

void CExtractFiles::CloseRun()
{
    if (_nRunDepth > 0 && --_nRunDepth == 0)
        ReleaseRun();
}

void CExtractFiles::ReleaseRun()
{
    _nRunDepth = 0;
    if (_hRunPackage != INVALID_HANDLE_VALUE)
        CloseHandle(_hRunPackage);
    _hRunPackage = INVALID_HANDLE_VALUE;
}
