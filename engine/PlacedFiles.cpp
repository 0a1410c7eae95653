/*
 * Keeps the set of destinations an installation placed and stores it as a record beside the
 * uninstaller. Add and Contains key each path by its full form, and _order keeps the order of
 * first addition for Write; Read fills the same set from a record. The record is UTF-16 text: a
 * byte-order mark, a format tag line, then one full path per line ended by CR LF. Write builds it
 * in a temporary file, flushes it and renames it over the record, so a reader finds either the old
 * record or the new one whole.
 */
#include "engine/PlacedFiles.h"

#include <string.h>

#include "engine/Deployment.h"
#include "log/OvLog.h"

namespace {

const wchar_t RECORD_NAME[] = L"Uninstall.dat";
const wchar_t FORMAT_TAG[] = L"VantorPlacedFiles 1";
const wchar_t LINE_END[] = L"\r\n";
const wchar_t BYTE_ORDER_MARK = 0xFEFF;
// Far more than 100,000 paths of full length: anything larger is no record of ours.
const LONGLONG MAX_RECORD_BYTES = 256LL * 1024 * 1024;

// The key under which a destination is held: its full form, so that spellings with
// "." or "/" meet; the text as given when it cannot be resolved.
std::wstring KeyOf(const wchar_t* pszDest)
{
    std::wstring strFull = FullPathOf(pszDest);
    return strFull.empty() ? std::wstring(pszDest) : strFull;
}

// Reads the file in one ReadFile call. It returns false on a size or read failure, or when the
// size passes the cap, with bTooLarge telling the cap apart. An empty file succeeds without a
// read, and the DWORD cast holds because the cap is below 4 GiB.
bool ReadWholeFile(HANDLE hFile, std::string& bytes, bool& bTooLarge)
{
    bTooLarge = false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size))
        return false;
    if (size.QuadPart > MAX_RECORD_BYTES) {
        bTooLarge = true;
        return false;
    }
    bytes.resize((size_t)size.QuadPart);
    DWORD dwRead = 0;
    return bytes.empty() ||
           (ReadFile(hFile, &bytes[0], (DWORD)bytes.size(), &dwRead, nullptr) && dwRead == bytes.size());
}

}  // namespace

std::wstring CPlacedFiles::PathBeside(const wchar_t* pszUninstaller)
{
    // A destination that is not a full drive path gives an empty string. Otherwise the record goes
    // in the uninstaller's folder, for example C:\App\Uninst.exe gives C:\App\Uninstall.dat; the
    // required backslash keeps rfind from giving npos.
    if (!pszUninstaller || !IsFullDestination(pszUninstaller))
        return std::wstring();
    const std::wstring strUninstaller = pszUninstaller;
    return strUninstaller.substr(0, strUninstaller.rfind(L'\\') + 1) + RECORD_NAME;
}

void CPlacedFiles::Add(const wchar_t* pszDest)
{
    std::wstring strKey = KeyOf(pszDest);
    // A path seen before, in any spelling that resolves alike, adds nothing, so _order holds each
    // key once in first-seen order.
    if (_paths.insert(strKey).second)
        _order.push_back(strKey);
}

bool CPlacedFiles::Contains(const wchar_t* pszDest) const
{
    return _paths.count(KeyOf(pszDest)) != 0;
}

CPlacedFiles::ReadResult CPlacedFiles::Read(const std::wstring& strPath)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        // Only a missing file or folder is RecordMissing; any other open failure, such as access
        // denied, is RecordDamaged.
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) {
            OVLOG(OV_LOG_INFO, "CPlacedFiles::Read()->No record %S: the product was installed without one.",
                  strPath.c_str());
            return RecordMissing;
        }
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Read()->CreateFileW(%S) failed, last error: %d.", strPath.c_str(),
              (int)dwError);
        return RecordDamaged;
    }
    std::string bytes;
    bool bTooLarge = false;
    const bool bRead = ReadWholeFile(hFile, bytes, bTooLarge);
    // The error is taken before CloseHandle, which may overwrite it.
    const DWORD dwError = GetLastError();
    CloseHandle(hFile);
    if (!bRead) {
        if (bTooLarge)
            OVLOG(OV_LOG_ERROR, "CPlacedFiles::Read()->%S is too large for a record.", strPath.c_str());
        else
            OVLOG(OV_LOG_ERROR, "CPlacedFiles::Read()->ReadFile(%S) failed, last error: %d.", strPath.c_str(),
                  (int)dwError);
        return RecordDamaged;
    }

    // An odd byte at the end is cut off; the whole lines before it still count.
    bool bDamaged = bytes.size() % 2 != 0;
    // Whole characters only: for 7 bytes, 3 characters are kept and the record is marked damaged.
    std::wstring strText(bytes.size() / 2, L'\0');
    if (!strText.empty())
        memcpy(&strText[0], bytes.data(), strText.size() * sizeof(wchar_t));
    const std::wstring strHead = std::wstring(1, BYTE_ORDER_MARK) + FORMAT_TAG + LINE_END;
    // A file shorter than the head, an empty one included, fails this compare and is
    // RecordDamaged.
    if (strText.compare(0, strHead.size(), strHead) != 0) {
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Read()->%S does not start with the record's format tag: nothing in it is used.",
              strPath.c_str());
        return RecordDamaged;
    }
    // Only lines ended by CR LF count: a cut last line could name another file.
    size_t nSkipped = 0;
    size_t iLine = strHead.size();
    // Each pass takes the text up to the next CR LF. After the loop, iLine is where the last
    // complete line ended, so anything past it is an unterminated tail.
    for (size_t iEnd; (iEnd = strText.find(LINE_END, iLine)) != std::wstring::npos; iLine = iEnd + 2) {
        const std::wstring strLine = strText.substr(iLine, iEnd - iLine);
        // A line holding a lone CR, LF or NUL, or one that is not a full drive path, is counted
        // and left out; the others go through Add, so duplicates collapse.
        if (IsFullDestination(strLine.c_str()) && strLine.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos)
            Add(strLine.c_str());
        else
            ++nSkipped;
    }
    // Even when the record is damaged, the paths already read stay in _paths after the return.
    bDamaged = bDamaged || nSkipped > 0 || iLine != strText.size();
    if (bDamaged) {
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Read()->%S is damaged: %d path(s) read, %d line(s) and %d trailing character(s) not used.",
              strPath.c_str(), (int)_paths.size(), (int)nSkipped, (int)(strText.size() - iLine));
        return RecordDamaged;
    }
    OVLOG(OV_LOG_INFO, "CPlacedFiles::Read()->%S holds %d path(s).", strPath.c_str(), (int)_paths.size());
    return RecordRead;
}

bool CPlacedFiles::Write(const std::wstring& strPath) const
{
    std::wstring strText(1, BYTE_ORDER_MARK);
    strText += FORMAT_TAG;
    strText += LINE_END;
    for (const std::wstring& strDest : _order) {
        strText += strDest;
        strText += LINE_END;
    }

    const std::wstring strTemp = TemporaryPath(strPath);
    HANDLE hFile = CreateFileW(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Write()->CreateFileW(%S) failed, last error: %d.", strTemp.c_str(),
              (int)GetLastError());
        return false;
    }
    const DWORD cbText = (DWORD)(strText.size() * sizeof(wchar_t));
    DWORD dwWritten = 0;
    // A short write counts as a failure, the same as an error.
    bool bWritten = WriteFile(hFile, strText.data(), cbText, &dwWritten, nullptr) && dwWritten == cbText;
    if (!bWritten)
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Write()->WriteFile(%S) failed, last error: %d.", strTemp.c_str(),
              (int)GetLastError());
    else if (!FlushFileBuffers(hFile)) {
        OVLOG(OV_LOG_ERROR, "CPlacedFiles::Write()->FlushFileBuffers(%S) failed, last error: %d.", strTemp.c_str(),
              (int)GetLastError());
        bWritten = false;
    }
    CloseHandle(hFile);
    if (bWritten) {
        // A read-only record would refuse to be replaced.
        SetFileAttributesW(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        bWritten = MoveFileExW(strTemp.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                   FALSE;
        if (!bWritten)
            OVLOG(OV_LOG_ERROR, "CPlacedFiles::Write()->MoveFileExW(%S) failed, last error: %d.", strPath.c_str(),
                  (int)GetLastError());
    }
    // After any failure in writing, flushing or renaming, the temporary file is deleted so it does
    // not stay beside the record.
    if (!bWritten)
        DeleteFileW(strTemp.c_str());
    return bWritten;
}
