// vantor-logview: prints trace records as text lines, one per record:
//   2024-05-01 12:00:00.123 pid=1234 tid=5678 L3 PackageExecutor:120 message
// From the shared ring it attaches as a reader and follows new records until Ctrl-C;
// with --file it decodes a log file of logger modes 2 and 3.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include <string>

#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"

namespace {

// Longest wait of the console handler for the main loop to detach; the system ends the
// process about 5 s after a close event, whatever the handler does.
const DWORD kDetachWaitMs = 4000;

volatile LONG g_nStop = 0;
HANDLE g_hDetached = nullptr; // set once the ring loop has left the ring

BOOL WINAPI OnConsoleControl(DWORD dwType)
{
    if (dwType == CTRL_C_EVENT || dwType == CTRL_BREAK_EVENT || dwType == CTRL_CLOSE_EVENT ||
        dwType == CTRL_LOGOFF_EVENT || dwType == CTRL_SHUTDOWN_EVENT) {
        InterlockedExchange(&g_nStop, 1);
        // Once this returns from a close, logoff or shutdown the system ends the process:
        // the loop must have lowered the reader count by then, or writers would wait for a
        // reader that is gone.
        if (g_hDetached)
            WaitForSingleObject(g_hDetached, kDetachWaitMs);
        return TRUE;
    }
    return FALSE;
}

struct Options {
    const wchar_t* pszFile = nullptr;
    int nMinLevel = 0;
    bool bPid = false;
    uint32_t u4Pid = 0;
    bool bOnce = false;
    std::string strRing = OV_SHM_LOG_RING_NAME;
    std::string strMutex = OV_SHM_LOG_MUTEX_NAME;
};

void PrintUsage()
{
    fprintf(stderr,
            "usage: vantor-logview [--file FILE] [--level N] [--pid N] [--once]\n"
            "  (no --file)  attach to the shared trace ring and follow new records until Ctrl-C\n"
            "  --file FILE  decode a log file (C:\\Log\\<program>Log.dat)\n"
            "  --level N    only records of level N or higher (1 info, 2 warning, 3 error)\n"
            "  --pid N      only records of process N\n"
            "  --once       print what the ring holds now and end\n"
            "  --ring NAME --mutex NAME  another ring than the installer's\n");
}

std::string Narrow(const wchar_t* psz)
{
    std::string str;
    for (; *psz; ++psz)
        str += static_cast<char>(*psz < 0x80 ? *psz : '?');
    return str;
}

bool ParseNumber(const wchar_t* psz, long long& n)
{
    wchar_t* pszEnd = nullptr;
    n = wcstoll(psz, &pszEnd, 10);
    return *psz && pszEnd && *pszEnd == 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring strArg = argv[i];
        const bool bHasValue = i + 1 < argc;
        long long n = 0;
        if (strArg == L"--file" && bHasValue)
            options.pszFile = argv[++i];
        else if (strArg == L"--level" && bHasValue && ParseNumber(argv[i + 1], n))
            options.nMinLevel = static_cast<int>(n), ++i;
        else if (strArg == L"--pid" && bHasValue && ParseNumber(argv[i + 1], n) && n >= 0 && n <= 0xFFFFFFFFll)
            options.bPid = true, options.u4Pid = static_cast<uint32_t>(n), ++i;
        else if (strArg == L"--once")
            options.bOnce = true;
        else if (strArg == L"--ring" && bHasValue)
            options.strRing = Narrow(argv[++i]);
        else if (strArg == L"--mutex" && bHasValue)
            options.strMutex = Narrow(argv[++i]);
        else
            return false;
    }
    return true;
}

// One line; the record may come from a damaged file, so no field is trusted to be terminated.
void PrintRecord(const TraceRecord& record, const Options& options)
{
    if (record.nLevel < options.nMinLevel || (options.bPid && record.u4ProcessId != options.u4Pid))
        return;
    SYSTEMTIME st = {};
    FileTimeToSystemTime(&record.ftSystemTime, &st);
    char szMessage[sizeof(record.szMessage) + 1];
    const size_t nMessage = strnlen(record.szMessage, sizeof(record.szMessage));
    for (size_t i = 0; i < nMessage; ++i) {
        const char ch = record.szMessage[i];
        szMessage[i] = ch == '\r' || ch == '\n' ? ' ' : ch;
    }
    szMessage[nMessage] = '\0';
    printf("%04u-%02u-%02u %02u:%02u:%02u.%03u pid=%u tid=%u L%d %.*s:%d %s\n", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, record.u4ProcessId, record.u4ThreadId, record.nLevel,
           static_cast<int>(strnlen(record.szSourceFile, sizeof(record.szSourceFile))), record.szSourceFile,
           record.nLine, szMessage);
}

int ViewFile(const Options& options)
{
    HANDLE hFile = CreateFileW(options.pszFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "vantor-logview: cannot open %s (error %lu)\n", Narrow(options.pszFile).c_str(),
                GetLastError());
        return 1;
    }
    LARGE_INTEGER liSize = {};
    GetFileSizeEx(hFile, &liSize);
    if (liSize.QuadPart < OV_TRACE_FILE_HEADER) {
        fprintf(stderr, "vantor-logview: %s is not a log file (shorter than its %u-byte header)\n",
                Narrow(options.pszFile).c_str(), static_cast<unsigned>(OV_TRACE_FILE_HEADER));
        CloseHandle(hFile);
        return 1;
    }
    LARGE_INTEGER liStart = {};
    liStart.QuadPart = OV_TRACE_FILE_HEADER;
    SetFilePointerEx(hFile, liStart, nullptr, FILE_BEGIN);
    TraceRecord record;
    DWORD dwRead = 0;
    while (ReadFile(hFile, &record, sizeof(record), &dwRead, nullptr) && dwRead == sizeof(record))
        PrintRecord(record, options);
    if (dwRead != 0 && dwRead != sizeof(record))
        fprintf(stderr, "vantor-logview: the last record is cut short (%lu bytes), skipped\n", dwRead);
    CloseHandle(hFile);
    return 0;
}

int FollowRing(const Options& options)
{
    COvShmLogger reader(options.strMutex.c_str(), options.strRing.c_str());
    if (!reader.Open(true)) {
        fprintf(stderr, "vantor-logview: cannot attach to the trace ring %s\n", options.strRing.c_str());
        return 2;
    }
    TraceRecord record;
    while (!g_nStop) {
        const int32_t nResult = reader.Read(&record);
        if (nResult == 0) {
            PrintRecord(record, options);
            continue;
        }
        fflush(stdout);
        if (nResult != -1 || options.bOnce)
            break;
        // Writers that found the ring full while this viewer made no progress took it
        // for dead and cleared the reader count: attach again so that they wait for it.
        if (reader.GetQueue() && reader.GetQueue()->GetReaderCount() == 0) {
            reader.Close();
            if (!reader.Open(true)) {
                fprintf(stderr, "vantor-logview: lost the trace ring %s\n", options.strRing.c_str());
                return 2;
            }
        }
        Sleep(20);
    }
    fflush(stdout);
    reader.Close(); // lowers the reader count under the logger mutex
    return 0;
}

int ViewRing(const Options& options)
{
    g_hDetached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const int nResult = FollowRing(options);
    if (g_hDetached)
        SetEvent(g_hDetached);
    return nResult;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 1;
    }
    if (options.pszFile)
        return ViewFile(options);
    return ViewRing(options);
}
