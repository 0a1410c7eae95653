#include "package/ExtractFiles.h"

#include <string.h>

#include "package/BackwardReader.h"
#include "util/Utils.h"

namespace {

const uint32_t MAX_STORED_STRING = 260;  // lengths of 260 or more are invalid
const size_t COPY_BUFFER_SIZE = 1024;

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
    return TRUE;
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
    if (iSlash > 0)
        CreateDirectoryPath(strDestPath.Left(iSlash + 1));
    for (int i = 0; i < _arrFileList.GetSize(); ++i) {
        if (_arrFileList[i]._strPath == strEntryPath)
            return CopyEntry(_arrFileList[i], strDestPath);
    }
    return FALSE;
}

BOOL CExtractFiles::CopyEntry(const CFileInfo& fileInfo, const CStringW& strDestPath)
{
    // "N": the handles stay in this process, never in the programs the installer starts.
    FILE* pPackage = _wfopen(_strPackagePath, L"rbN");
    if (!pPackage)
        return FALSE;
    if (strDestPath.IsEmpty() || (fileInfo._u1Flags & PACKAGE_FLAG_DIRECTORY)) {
        fclose(pPackage);
        return FALSE;
    }
    FILE* pDest = _wfopen(strDestPath, L"wbN");
    if (!pDest) {
        fclose(pPackage);
        return FALSE;
    }

    BOOL bResult = fseek(pPackage, (long)(int32_t)fileInfo._u4Offset, SEEK_SET) == 0;
    char buffer[COPY_BUFFER_SIZE];
    uint32_t u4Left = fileInfo._u4Size;
    while (bResult && u4Left > 0) {
        size_t nRead = fread(buffer, 1, sizeof(buffer), pPackage);
        // A package shorter than its records claim: stop instead of spinning.
        if (nRead == 0) {
            bResult = FALSE;
            break;
        }
        size_t nWant = nRead < u4Left ? nRead : u4Left;
        if (fwrite(buffer, 1, nWant, pDest) != nWant)
            bResult = FALSE;
        u4Left -= (uint32_t)nWant;
    }
    fclose(pDest);
    fclose(pPackage);
    return bResult;
}
