/*
 * Turns each logger Write into one zero-filled TraceRecord and sends it to one of two places. In
 * ring mode it goes through the contained COvShmLogger; in the two file modes it is appended to a
 * file named after the executable. Configure copies the mode word and opens the ring as a writer
 * when ring mode is chosen. The file sink opens, checks, appends to and closes the file for every
 * record, so no handle is kept between writes.
 */
#include "log/WinLogger.h"

#include <stdio.h>
#include <string.h>

namespace {

// The base name of the module that holds this code (the executable: everything links
// statically), cut at its last '.'. false when the path has no backslash.
bool GetModuleBaseName(char* pszBase, size_t nSize)
{
    // Asks for the module that contains this function's address without taking a reference. On
    // failure hModule is null, and GetModuleFileNameA then names the process's executable.
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&GetModuleBaseName), &hModule))
        hModule = nullptr;
    char szPath[MAX_PATH] = {};
    if (!GetModuleFileNameA(hModule, szPath, MAX_PATH))
        return false;
    const char* pszSlash = strrchr(szPath, '\\');
    if (!pszSlash)
        return false;
    strncpy(pszBase, pszSlash + 1, nSize - 1);
    pszBase[nSize - 1] = '\0';
    // For example, "C:\Apps\setup.x.exe" gives "setup.x".
    char* pszDot = strrchr(pszBase, '.');
    if (pszDot)
        *pszDot = '\0';
    return true;
}

// Opens the log file for appending only: records of concurrent writers cannot land on
// the same offset. Links and reparse points are not followed.
HANDLE OpenLogFile(const char* pszPath, DWORD dwDisposition)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end of the
    // file. FILE_SHARE_WRITE lets other processes append at the same time.
    return CreateFileA(pszPath, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       dwDisposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

CWinLogger::CWinLogger(const void* pvConfig, const char* pszMutexName, const char* pszRingName)
    : _shmLogger(pszMutexName, pszRingName)
{
    // Configure may open the ring here. If opening fails, the ring stays closed and ring-mode
    // records are dropped, because the shared-memory logger's Write refuses when it is not open.
    Configure(pvConfig);
}

CWinLogger::~CWinLogger()
{
    _shmLogger.Close();
}

void CWinLogger::Configure(const void* pvConfig)
{
    if (!pvConfig)
        return;
    // The mode is copied once. Later changes to the block reach this logger only if Configure runs
    // again.
    memcpy(&_nMode, pvConfig, sizeof(_nMode));
    // Opened as a writer, not a reader, and only when it is not already open.
    if (_nMode == OV_LOG_MODE_RING && !_shmLogger.IsOpen())
        _shmLogger.Open(false);
}

void CWinLogger::Write(int32_t nLevel, const char* pszSourceFile, int32_t nLine, const char* pszMessage)
{
    TraceRecord record;
    BuildTraceRecord(&record, nLevel, pszSourceFile, nLine, pszMessage);
    if (_nMode == OV_LOG_MODE_RING)
        _shmLogger.Write(&record);
    else if (_nMode == OV_LOG_MODE_FILE || _nMode == OV_LOG_MODE_FILE2)
        AppendTraceRecordToFile(&record);
}

void BuildTraceRecord(TraceRecord* pRecord, int32_t nLevel, const char* pszSourceFile, int32_t nLine,
                      const char* pszMessage)
{
    // Zero-filling first leaves every copied string terminated and the reserved bytes zero, so
    // both sinks get identical bytes.
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->nLevel = nLevel;
    pRecord->u4ProcessId = GetCurrentProcessId();
    pRecord->u4ThreadId = GetCurrentThreadId();
    pRecord->nLine = nLine;
    SYSTEMTIME st;
    GetSystemTime(&st);
    SystemTimeToFileTime(&st, &pRecord->ftSystemTime);
    LARGE_INTEGER liCounter;
    // If the counter cannot be read, n8Counter stays 0.
    if (QueryPerformanceCounter(&liCounter))
        pRecord->n8Counter = liCounter.QuadPart;
    if (pszSourceFile) {
        const size_t nLength = strlen(pszSourceFile);
        // For example, a 200-character path keeps characters 73 to 199, which are its last 127.
        const char* pszTail = nLength > OV_TRACE_SOURCE_CHARS ? pszSourceFile + nLength - OV_TRACE_SOURCE_CHARS
                                                              : pszSourceFile;
        // At most 127 characters are copied, so the last byte keeps the zero from the memset; the
        // message copy below works the same way with 4103 of 4104 bytes.
        strncpy(pRecord->szSourceFile, pszTail, sizeof(pRecord->szSourceFile) - 1);
    }
    if (pszMessage)
        strncpy(pRecord->szMessage, pszMessage, sizeof(pRecord->szMessage) - 1);
}

void AppendTraceRecordToFile(const TraceRecord* pRecord)
{
    char szBase[MAX_PATH] = {};
    if (!GetModuleBaseName(szBase, sizeof(szBase)))
        return;
    char szPath[MAX_PATH] = {};
    // A long base name cuts the path at MAX_PATH - 1 characters, and the zeroed buffer supplies
    // the terminator.
    _snprintf(szPath, MAX_PATH - 1, "C:\\Log\\%sLog.dat", szBase);

    // Nothing here is logged: the sink would call itself.
    bool bNew = false;
    // OPEN_EXISTING is tried first so that bNew is set only when the file was missing. OPEN_ALWAYS
    // still succeeds if another writer created the file in between, which is why the size is
    // checked below.
    HANDLE hFile = OpenLogFile(szPath, OPEN_EXISTING);
    if (hFile == INVALID_HANDLE_VALUE) {
        hFile = OpenLogFile(szPath, OPEN_ALWAYS);
        if (hFile == INVALID_HANDLE_VALUE)
            return;
        bNew = true;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    // Refuses a file that is a reparse point or has more than one hard link. Because the handle
    // was opened with FILE_FLAG_OPEN_REPARSE_POINT, it names the link itself, not its target.
    if (!GetFileInformationByHandle(hFile, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        info.nNumberOfLinks > 1) {
        CloseHandle(hFile);
        return;
    }
    DWORD dwWritten = 0;
    LARGE_INTEGER liSize = {};
    if (!GetFileSizeEx(hFile, &liSize)) {
        CloseHandle(hFile);
        return;
    }
    // A writer racing us to create the file may already have put its header and record in.
    if (bNew && liSize.QuadPart == 0) {
        const BYTE abHeader[OV_TRACE_FILE_HEADER] = {};
        WriteFile(hFile, abHeader, sizeof(abHeader), &dwWritten, nullptr);
        // If the header write is short, the size is taken as the bytes actually written.
        liSize.QuadPart = dwWritten;
    }
    // The limit is checked before the record is appended, so a file can pass it by one record. For
    // example, a file of 204799999 bytes still receives 5120 more.
    if (liSize.QuadPart >= OV_LOG_FILE_LIMIT) {
        CloseHandle(hFile);
        return;
    }
    WriteFile(hFile, pRecord, sizeof(*pRecord), &dwWritten, nullptr);
    CloseHandle(hFile);
}
