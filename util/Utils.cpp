#include "util/Utils.h"

#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "log/OvLog.h"
#include "util/SystemLibrary.h"

namespace {

const size_t FOLDER_BUFFER = 256;       // folder names of DelayDeleteFile
const size_t MAX_VERSION_TEXT = 63;     // normalised file version, without terminator
const size_t MAX_VERSION_FIELD = 63;    // digits of one field that are converted
const uint32_t MAX_FIELD_VALUE = 2147483647;
const size_t VALUE_CHARS = 128;         // DisplayVersion read by GetCurrentVersion
const size_t MAX_KEY_PATH = 259;
const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool IsDotEntry(const wchar_t* pszName)
{
    return !wcscmp(pszName, L".") || !wcscmp(pszName, L"..");
}

// The folder that takes a file moved aside from pszPath: the Windows TEMP folder when
// the path starts with its drive letter (compared as characters), else a drive root.
// Both stay on the file's volume, so the move is a rename.
bool ChooseDelayFolder(const wchar_t* pszPath, wchar_t (&szFolder)[FOLDER_BUFFER])
{
    wchar_t szWinTemp[FOLDER_BUFFER] = {0};
    UINT nLen = GetSystemWindowsDirectoryW(szWinTemp, FOLDER_BUFFER);
    if (nLen == 0 || nLen >= FOLDER_BUFFER)
        szWinTemp[0] = 0;
    else
        wcsncat(szWinTemp, L"\\TEMP\\", FOLDER_BUFFER - 1 - wcslen(szWinTemp));

    wchar_t chDrive = 0;
    if (pszPath[0] && pszPath[1] == L':') {
        chDrive = pszPath[0];
    } else {
        wchar_t szExe[MAX_PATH] = {0};
        if (!GetModuleFileNameW(nullptr, szExe, MAX_PATH)) {
            OVLOG(OV_LOG_ERROR, "DelayDeleteFile()->Failed to get the module file name, last error: %d.",
                  (int)GetLastError());
            return false;
        }
        chDrive = szExe[0];
    }

    if (szWinTemp[0] && pszPath[0] == szWinTemp[0])
        wcscpy(szFolder, szWinTemp);
    else
        swprintf(szFolder, FOLDER_BUFFER, L"%c:\\", chDrive);
    return true;
}

struct WalkMessages {
    const char* pszEnter;
    const char* pszDirectory;
    const char* pszFile;
    bool bStopAtFile;
};

const WalkMessages EMPTY_TEST = {
    "Enter IsEmptyDirectory(%S)...",
    "IsEmptyDirectory()->Find directory: %S",
    "IsEmptyDirectory()->Find file: %S",
    true,
};

const WalkMessages LISTING = {
    "Enter FindFiles(%S)...",
    "FindFiles()->Find directory: %S",
    "FindFiles()->Find file: %S",
    false,
};

// Walks a folder tree (path ending with a backslash) and logs what it finds.
// 1 when it found no file. "." and ".." are skipped by name: they are not always the
// first entries (a drive root has neither), and skipping blindly would miss a file.
// A junction or symbolic link is never entered (it may lead out of the tree or back
// into it) and counts as content: callers delete what is reported empty.
int WalkTree(const std::wstring& strPath, const WalkMessages& messages)
{
    OVLOG(OV_LOG_INFO, messages.pszEnter, strPath.c_str());
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strPath + L"*.*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 1;
    int nEmpty = 1;
    do {
        if (IsDotEntry(fd.cFileName))
            continue;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            std::wstring strSub = strPath + fd.cFileName + L"\\";
            OVLOG(OV_LOG_INFO, messages.pszDirectory, strSub.c_str());
            if (!WalkTree(strSub, messages))
                nEmpty = 0;
        } else {
            std::wstring strFile = strPath + fd.cFileName;
            OVLOG(OV_LOG_INFO, messages.pszFile, strFile.c_str());
            nEmpty = 0;
        }
    } while ((nEmpty || !messages.bStopAtFile) && FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nEmpty;
}

bool IsVersionSeparator(wchar_t ch)
{
    return ch == L'.' || ch == L',';
}

// One field of a version text: its first 63 digits, capped at 2147483647.
uint32_t VersionFieldValue(const wchar_t* pszField, size_t nLength)
{
    if (nLength > MAX_VERSION_FIELD)
        nLength = MAX_VERSION_FIELD;
    uint32_t u4Value = 0;
    for (size_t i = 0; i < nLength; ++i) {
        uint64_t u8Next = (uint64_t)u4Value * 10 + (uint32_t)(pszField[i] - L'0');
        if (u8Next > MAX_FIELD_VALUE)
            return MAX_FIELD_VALUE;
        u4Value = (uint32_t)u8Next;
    }
    return u4Value;
}

void LogFileVersionFailure(const wchar_t* pszPath)
{
    OVLOG(OV_LOG_ERROR, "GetFileVersion()->Failed to get version of file: %S, last error: %d", pszPath,
          (int)GetLastError());
}

void LogTranslationFailure()
{
    OVLOG(OV_LOG_ERROR, "GetFileVersion()->Failed to call VerQueryValue to get lang and code page, last error: %d",
          (int)GetLastError());
}

// Reads the FileVersion string of the first translation and normalises it: blanks
// skipped, ',' read as '.', stopping at the first other character. Logs its failures.
bool ReadNormalisedFileVersion(const wchar_t* pszPath, wchar_t (&szVersion)[MAX_VERSION_TEXT + 1])
{
    szVersion[0] = 0;
    DWORD dwHandle = 0;
    DWORD cbBlock = SystemDll::GetFileVersionInfoSizeW(pszPath, &dwHandle);
    void* pBlock = cbBlock ? malloc(cbBlock) : nullptr;
    if (!pBlock || !SystemDll::GetFileVersionInfoW(pszPath, 0, cbBlock, pBlock)) {
        // No version resource at all: reported like a missing translation table.
        LogTranslationFailure();
        free(pBlock);
        return false;
    }

    void* pValue = nullptr;
    UINT uLength = 0;
    if (!SystemDll::VerQueryValueW(pBlock, L"\\VarFileInfo\\Translation", &pValue, &uLength) || !pValue ||
        uLength < 2 * sizeof(WORD)) {
        LogTranslationFailure();
        free(pBlock);
        return false;
    }
    const WORD* pTranslation = static_cast<const WORD*>(pValue);
    wchar_t szQuery[64];
    swprintf(szQuery, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", pTranslation[0], pTranslation[1]);

    pValue = nullptr;
    uLength = 0;
    if (!SystemDll::VerQueryValueW(pBlock, szQuery, &pValue, &uLength) || !pValue) {
        LogFileVersionFailure(pszPath);
        free(pBlock);
        return false;
    }
    const wchar_t* pszRaw = static_cast<const wchar_t*>(pValue);
    size_t nOut = 0;
    for (UINT i = 0; i < uLength && nOut < MAX_VERSION_TEXT; ++i) {
        wchar_t ch = pszRaw[i];
        if (ch == L' ' || ch == L'\t')
            continue;
        if (ch == L',')
            ch = L'.';
        if (ch != L'.' && (ch < L'0' || ch > L'9'))
            break;
        szVersion[nOut++] = ch;
    }
    szVersion[nOut] = 0;
    free(pBlock);
    return true;
}

}  // namespace

int DelayDeleteFile(const wchar_t* pszPath)
{
    if (!pszPath || !pszPath[0])
        return 0;
    // Files only: a folder is deleted at restart only if empty by then, and some systems
    // would move a whole tree onto the placeholder, hiding it in the TEMP folder.
    if (IsDirectory(pszPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    wchar_t szFolder[FOLDER_BUFFER];
    if (!ChooseDelayFolder(pszPath, szFolder))
        return 0;

    wchar_t szTempName[MAX_PATH] = {0};
    if (!GetTempFileNameW(szFolder, L"_@", 0, szTempName)) {
        OVLOG(OV_LOG_ERROR, "DelayDeleteFile()->Failed to create a temporary file in %S, last error: %d.", szFolder,
              (int)GetLastError());
        return 0;
    }
    if (!MoveFileExW(pszPath, szTempName, MOVEFILE_REPLACE_EXISTING)) {
        DWORD dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "DelayDeleteFile()->Failed to move %S to %S, last error: %d.", pszPath, szTempName,
              (int)dwError);
        // The empty placeholder would otherwise stay behind for good.
        DeleteFileW(szTempName);
        SetLastError(dwError);
        return 0;
    }
    if (!MoveFileExW(szTempName, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        OVLOG(OV_LOG_ERROR, "DelayDeleteFile()->Failed to schedule %S for deletion, last error: %d.", szTempName,
              (int)GetLastError());
        return 0;
    }
    return 1;
}

int DeleteFolderFiles(const wchar_t* pszPath)
{
    if (!pszPath || !pszPath[0])
        return 0;
    int nLeft = 0;
    std::wstring strPath(pszPath);
    if (IsDirectory(pszPath)) {
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &fd);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                if (IsDotEntry(fd.cFileName))
                    continue;
                std::wstring strEntry = strPath + L"\\" + fd.cFileName;
                SetFileAttributesW(strEntry.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW(strEntry.c_str()) && DelayDeleteFile(strEntry.c_str()))
                    ++nLeft;
            } while (FindNextFileW(hFind, &fd));
            FindClose(hFind);
        }
    }
    SetFileAttributesW(pszPath, FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryW(pszPath))
        MoveFileExW(pszPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return nLeft;
}

void DeleteShellCacheFiles(const wchar_t* pszPath)
{
    if (!pszPath)
        return;
    const wchar_t* const apszNames[] = {L"Thumbs.db", L"desktop.ini"};
    for (const wchar_t* pszName : apszNames) {
        std::wstring strFile = std::wstring(pszPath) + L"\\" + pszName;
        SetFileAttributesW(strFile.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(strFile.c_str()) && GetLastError() == ERROR_ACCESS_DENIED)
            DelayDeleteFile(strFile.c_str());
    }
}

int IsDirectory(const wchar_t* pszPath)
{
    if (!pszPath)
        return 0;
    DWORD dwAttributes = GetFileAttributesW(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

bool WaitUntilGone(const wchar_t* pszPath, DWORD dwMaxMs)
{
    const DWORD POLL_MS = 5;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        // A file whose deletion waits for another handle answers "access denied".
        if (GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
                return true;
        }
        if (GetTickCount() - dwStart >= dwMaxMs)
            return false;
        Sleep(POLL_MS);
    }
}

int IsEmptyDirectory(const wchar_t* pszPath)
{
    // No path is no answer: callers delete what is reported empty.
    if (!pszPath)
        return 0;
    return WalkTree(pszPath, EMPTY_TEST);
}

void FindFiles(const wchar_t* pszPath)
{
    if (pszPath)
        WalkTree(pszPath, LISTING);
}

int CreateDirectoryPath(const wchar_t* pszPath)
{
    if (!pszPath)
        return 0;
    std::wstring strPath(pszPath);
    // Every prefix up to and including a backslash, then the whole path.
    for (size_t i = 0; i <= strPath.size(); ++i) {
        if (i < strPath.size() && strPath[i] != L'\\')
            continue;
        std::wstring strLevel = i < strPath.size() ? strPath.substr(0, i + 1) : strPath;
        if (strLevel.empty())
            continue;
        if (!PathFileExistsW(strLevel.c_str()) && !CreateDirectoryW(strLevel.c_str(), nullptr))
            return 0;
    }
    return 1;
}

int CreateParentDirectories(const wchar_t* pszPath)
{
    if (!pszPath)
        return 0;
    std::wstring strPath(pszPath);
    std::wstring strFolder;
    if (strPath.find(L'.') == std::wstring::npos) {
        strFolder = strPath;
        if (strFolder.empty() || strFolder.back() != L'\\')
            strFolder += L'\\';
    } else {
        size_t iSlash = strPath.rfind(L'\\');
        if (iSlash == std::wstring::npos)
            return 0;
        strFolder = strPath.substr(0, iSlash + 1);
    }
    return CreateDirectoryPath(strFolder.c_str());
}

int ParseVersion(const wchar_t* pszVersion, VersionNumber* pVersion)
{
    if (!pszVersion || !pVersion)
        return 0;
    size_t aiSeparator[4];
    size_t nSeparators = 0;
    size_t nLength = 0;
    for (; pszVersion[nLength]; ++nLength) {
        wchar_t ch = pszVersion[nLength];
        if (IsVersionSeparator(ch)) {
            if (nSeparators == 4)
                return 0;
            aiSeparator[nSeparators++] = nLength;
        } else if (ch < L'0' || ch > L'9') {
            return 0;
        }
    }
    if (nSeparators == 0 || IsVersionSeparator(pszVersion[0]))
        return 0;

    // Field i runs from after separator i-1 to separator i, or to the end of the text;
    // a field without its opening separator is 0, text after a fourth separator is ignored.
    uint32_t au4Field[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i <= nSeparators; ++i) {
        size_t iStart = i == 0 ? 0 : aiSeparator[i - 1] + 1;
        size_t iEnd = i < nSeparators ? aiSeparator[i] : nLength;
        au4Field[i] = VersionFieldValue(pszVersion + iStart, iEnd - iStart);
    }
    pVersion->_u4Major = au4Field[0];
    pVersion->_u4Minor = au4Field[1];
    pVersion->_u4Build = au4Field[2];
    pVersion->_u4Revision = au4Field[3];
    return 1;
}

int CompareVersion(const VersionNumber& a, const VersionNumber& b)
{
    const uint32_t au4A[4] = {a._u4Major, a._u4Minor, a._u4Build, a._u4Revision};
    const uint32_t au4B[4] = {b._u4Major, b._u4Minor, b._u4Build, b._u4Revision};
    for (int i = 0; i < 4; ++i) {
        if (au4A[i] != au4B[i])
            return au4A[i] > au4B[i] ? 1 : -1;
    }
    return 0;
}

int GetFileVersion(const wchar_t* pszPath, wchar_t* pszVersion, uint32_t* pu4Capacity)
{
    if (!pszPath || !pu4Capacity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wchar_t szVersion[MAX_VERSION_TEXT + 1];
    if (!ReadNormalisedFileVersion(pszPath, szVersion))
        return 0;
    uint32_t u4Length = (uint32_t)wcslen(szVersion);
    if (!pszVersion) {
        *pu4Capacity = u4Length + 1;
        return 1;
    }
    if (*pu4Capacity <= u4Length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        LogFileVersionFailure(pszPath);
        return 0;
    }
    memcpy(pszVersion, szVersion, (u4Length + 1) * sizeof(wchar_t));
    OVLOG(OV_LOG_INFO, "GetFileVersion()->Got version of file: %S, version: %S", pszPath, pszVersion);
    return 1;
}

int GetCurrentVersion(const wchar_t* pszProductcode, wchar_t* pszVersion, uint32_t* pu4Capacity,
                      int* pbInstalled)
{
    int bInstalled = 0;
    if (pbInstalled)
        *pbInstalled = 0;
    if (!pszProductcode) {
        OVLOG(OV_LOG_ERROR, "GetCurrentVersion()->Parameter pszProductcode can not be NULL!");
        return 0;
    }
    if (!pu4Capacity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    std::wstring strKey = std::wstring(UNINSTALL_KEY) + pszProductcode;
    HKEY hKey = nullptr;
    // A key path that does not fit is refused rather than cut to another key's name.
    LONG nStatus = strKey.size() > MAX_KEY_PATH
                       ? ERROR_INVALID_PARAMETER
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey);
    if (nStatus == ERROR_FILE_NOT_FOUND || nStatus == ERROR_PATH_NOT_FOUND) {
        OVLOG(OV_LOG_INFO, "GetCurrentVersion()->Product has not been installed!");
        return 1;
    }
    if (nStatus != ERROR_SUCCESS) {
        OVLOG(OV_LOG_ERROR, "GetCurrentVersion()->Failed to open registry, path: %S, last error: %d!", strKey.c_str(),
              (int)nStatus);
        SetLastError((DWORD)nStatus);
        return 0;
    }

    // One spare character: a value stored without its terminator still ends here.
    wchar_t szValue[VALUE_CHARS + 1] = {0};
    DWORD cbValue = VALUE_CHARS * sizeof(wchar_t);
    nStatus = RegQueryValueExW(hKey, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(szValue), &cbValue);
    RegCloseKey(hKey);
    if (nStatus != ERROR_SUCCESS) {
        SetLastError((DWORD)nStatus);
        return 0;
    }

    if (!pszVersion) {
        *pu4Capacity = cbValue;
        bInstalled = 1;
    } else {
        size_t nChars = wcslen(szValue);
        if (*pu4Capacity < nChars + 1) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        memcpy(pszVersion, szValue, (nChars + 1) * sizeof(wchar_t));
        bInstalled = 1;
    }
    if (pbInstalled)
        *pbInstalled = bInstalled;
    return 1;
}
