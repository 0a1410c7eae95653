#include "package/ExtractFiles.h"

#include <string.h>

#include <algorithm>
#include <numeric>

#include "package/BackwardReader.h"
#include "util/Utils.h"

namespace {

const uint32_t MAX_STORED_STRING = 260;  // lengths of 260 or more are invalid
// Large enough that an entry of a usual size goes in one read and one write: each call
// into the system costs far more than copying the bytes.
const DWORD COPY_BUFFER_SIZE = 64 * 1024;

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
    _strPackagePath = strPackagePath;
    _setListsRead.clear();

    CBackwardReader file;
    if (!file.Open(strPackagePath))
        return FALSE;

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

BOOL CExtractFiles::ExtractEntry(const CStringW& strEntryPath, const CStringW& strDestPath)
{
    // The destination is always a file: create the folders above it. (The generic
    // rule would take a name without a dot, such as "LICENSE", for a folder and
    // create a folder in the file's place.)
    int iSlash = strDestPath.ReverseFind(L'\\');
    if (iSlash > 0) {
        CStringW strFolder = strDestPath.Left(iSlash + 1);
        // Most entries share their folder with the one before: one test instead of one
        // per level. A path through "." or ".." is walked level by level as written.
        if (HasDotLevel(strFolder) || !IsDirectory(strFolder))
            CreateDirectoryPath(strFolder);
    }
    auto pathBefore = [this](int i, const CStringW& strPath) { return _arrFileList[i]._strPath.Str() < strPath.Str(); };
    auto it = std::lower_bound(_arrByPath.begin(), _arrByPath.end(), strEntryPath, pathBefore);
    if (it != _arrByPath.end() && _arrFileList[*it]._strPath == strEntryPath)
        return CopyEntry(_arrFileList[*it], strDestPath);
    return FALSE;
}

BOOL CExtractFiles::CopyEntry(const CFileInfo& fileInfo, const CStringW& strDestPath)
{
    // Without security attributes the handles are not inheritable: they stay in this
    // process, never in the programs the installer starts. Sharing as the C runtime's
    // fopen shares.
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE hPackage = CreateFileW(_strPackagePath, GENERIC_READ, dwShare, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hPackage == INVALID_HANDLE_VALUE)
        return FALSE;
    if (strDestPath.IsEmpty() || (fileInfo._u1Flags & PACKAGE_FLAG_DIRECTORY)) {
        CloseHandle(hPackage);
        return FALSE;
    }
    HANDLE hDest =
        CreateFileW(strDestPath, GENERIC_WRITE, dwShare, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hDest == INVALID_HANDLE_VALUE) {
        CloseHandle(hPackage);
        return FALSE;
    }

    // Positions are signed 32-bit file offsets: one past 2 GiB is a failed seek.
    LARGE_INTEGER position;
    position.QuadPart = (int32_t)fileInfo._u4Offset;
    BOOL bResult = SetFilePointerEx(hPackage, position, nullptr, FILE_BEGIN);
    std::vector<char> buffer(fileInfo._u4Size < COPY_BUFFER_SIZE ? fileInfo._u4Size : COPY_BUFFER_SIZE);
    uint32_t u4Left = fileInfo._u4Size;
    while (bResult && u4Left > 0) {
        DWORD dwWant = u4Left < buffer.size() ? u4Left : (DWORD)buffer.size();
        DWORD dwRead = 0;
        // A package shorter than its records claim: stop instead of spinning.
        if (!ReadFile(hPackage, buffer.data(), dwWant, &dwRead, nullptr) || dwRead == 0) {
            bResult = FALSE;
            break;
        }
        DWORD dwWritten = 0;
        if (!WriteFile(hDest, buffer.data(), dwRead, &dwWritten, nullptr) || dwWritten != dwRead)
            bResult = FALSE;
        u4Left -= dwRead;
    }
    CloseHandle(hDest);
    CloseHandle(hPackage);
    return bResult;
}
