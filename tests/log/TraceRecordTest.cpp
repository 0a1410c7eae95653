// The trace record, OvLogWrite through the file sink of mode 2 (C:\Log in the test's Wine
// prefix, made and removed here), and the logger's start-up count.
#include "log/OvLog.h"
#include "log/TraceRecord.h"
#include "log/WinLogger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Tests the trace record builder, the file sink of mode 2 and the logger's start-up count. The
// fixture makes C:\Log, deletes this executable's log file and starts the logger in file mode, so
// every file size a test sees comes from its own calls. ReadRecords reads the file back as a
// header of OV_TRACE_FILE_HEADER zero bytes followed by whole TraceRecord structs. TearDown
// releases every hold and puts the mode back to ring, because the logger's mode and count are
// process-wide and outlive each test.
const wchar_t kLogDir[] = L"C:\\Log";

// Takes the text after the last backslash of this executable's path and cuts it at the last dot:
// for C:\bin\tests.exe that gives C:\Log\testsLog.dat.
std::wstring LogFilePath()
{
    wchar_t szExe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strBase = wcsrchr(szExe, L'\\') + 1;
    strBase = strBase.substr(0, strBase.rfind(L'.'));
    return std::wstring(kLogDir) + L"\\" + strBase + L"Log.dat";
}

// Returns -1 when the file is absent, so a test can tell a missing file from an empty one;
// otherwise it joins the two 32-bit halves of the size.
int64_t FileSize(const std::wstring& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(strPath.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Shares read and write access so the file can be read while the logger may still hold it open;
// yields an empty vector if the open fails and trims to the bytes actually read.
std::vector<uint8_t> ReadFileBytes(const std::wstring& strPath)
{
    std::vector<uint8_t> vecBytes;
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return vecBytes;
    vecBytes.resize(static_cast<size_t>(GetFileSize(hFile, nullptr)));
    DWORD dwRead = 0;
    if (!vecBytes.empty())
        ReadFile(hFile, vecBytes.data(), static_cast<DWORD>(vecBytes.size()), &dwRead, nullptr);
    vecBytes.resize(dwRead);
    CloseHandle(hFile);
    return vecBytes;
}

// Joins the two halves into one count of 100 ns units, so that times can be compared as plain
// numbers.
uint64_t FileTimeValue(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t NowFileTime()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return FileTimeValue(ft);
}

// A logger of mode 2 for the test's duration, with C:\Log present and the log file absent.
class FileSinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        _strLogFile = LogFilePath();
        CreateDirectoryW(kLogDir, nullptr);
        // Deleting first means the sizes the tests expect count only this test's records.
        DeleteFileW(_strLogFile.c_str());
        OvLogSetMode(OV_LOG_MODE_FILE);
        ASSERT_EQ(0, OvLogStartup());
    }
    void TearDown() override
    {
        // Each successful release returns 0; the loop ends at the first nonzero result, when no
        // hold is left, so a test that took extra holds cannot leave the logger running.
        while (OvLogShutdown() == 0) {
        }
        OvLogSetMode(OV_LOG_MODE_RING);
        DeleteFileW(_strLogFile.c_str());
        RemoveDirectoryW(kLogDir);
    }
    std::vector<TraceRecord> ReadRecords()
    {
        std::vector<uint8_t> vecBytes = ReadFileBytes(_strLogFile);
        std::vector<TraceRecord> vecRecords;
        // Too short for the header, including a missing file, means no records; the loop condition
        // also drops a partial record at the end.
        if (vecBytes.size() < OV_TRACE_FILE_HEADER)
            return vecRecords;
        for (size_t i = 0; i < OV_TRACE_FILE_HEADER; ++i)
            EXPECT_EQ(0, vecBytes[i]) << "header byte " << i;
        for (size_t nOffset = OV_TRACE_FILE_HEADER; nOffset + sizeof(TraceRecord) <= vecBytes.size();
             nOffset += sizeof(TraceRecord)) {
            TraceRecord record;
            memcpy(&record, &vecBytes[nOffset], sizeof(record));
            vecRecords.push_back(record);
        }
        return vecRecords;
    }

    std::wstring _strLogFile;
};

} // namespace

TEST(TraceRecordTest, SourcePathKeepsItsLast127Characters)
{
    struct Case {
        size_t nLength;
        // The stored length is the path length capped at 127; for 128 the comparison uses
        // substr(1), the path without its first character.
        size_t nStored;
    } cases[] = {{0, 0}, {1, 1}, {126, 126}, {127, 127}, {128, 127}, {200, 127}};
    for (const Case& c : cases) {
        std::string strPath;
        for (size_t i = 0; i < c.nLength; ++i)
            strPath += static_cast<char>('a' + i % 26);
        TraceRecord record;
        // Filling with 0xCC first shows that the builder zeroes every byte after the kept text
        // rather than leaving old contents.
        memset(&record, 0xCC, sizeof(record));
        BuildTraceRecord(&record, 1, strPath.c_str(), 7, "m");
        EXPECT_EQ(strPath.substr(c.nLength - c.nStored), std::string(record.szSourceFile)) << c.nLength;
        for (size_t i = c.nStored; i < sizeof(record.szSourceFile); ++i)
            ASSERT_EQ(0, record.szSourceFile[i]) << c.nLength;
    }
    TraceRecord record;
    BuildTraceRecord(&record, 1, nullptr, 7, "m");
    EXPECT_EQ(0, record.szSourceFile[0]);
}

TEST_F(FileSinkTest, RecordsReadBackFieldByField)
{
    // 3 + 196 + 4 = 203 characters, so only the last 127 should survive.
    const std::string strLongSource = "C:\\" + std::string(196, 's') + ".cpp"; // 203 characters
    LARGE_INTEGER liBefore, liAfter;
    const uint64_t u8Before = NowFileTime();
    QueryPerformanceCounter(&liBefore);
    // %S takes a wide string inside a narrow format; the expected message shows it converted to
    // narrow text.
    OvLogWrite(OV_LOG_ERROR, "Short.cpp", 42, "CTest::Run()->%s %d %S.", "narrow", -5, L"wide");
    OvLogWrite(OV_LOG_INFO, strLongSource.c_str(), -1, "%s", std::string(5000, 'x').c_str());
    OvLogWrite(7, nullptr, 0, "no source");
    QueryPerformanceCounter(&liAfter);
    const uint64_t u8After = NowFileTime();

    std::vector<TraceRecord> vecRecords = ReadRecords();
    ASSERT_EQ(3u, vecRecords.size());
    EXPECT_EQ(static_cast<int64_t>(OV_TRACE_FILE_HEADER + 3 * sizeof(TraceRecord)), FileSize(_strLogFile));

    const TraceRecord& first = vecRecords[0];
    EXPECT_EQ(OV_LOG_ERROR, first.nLevel);
    EXPECT_STREQ("Short.cpp", first.szSourceFile);
    EXPECT_EQ(42, first.nLine);
    EXPECT_STREQ("CTest::Run()->narrow -5 wide.", first.szMessage);
    for (const TraceRecord& record : vecRecords) {
        EXPECT_EQ(GetCurrentProcessId(), record.u4ProcessId);
        EXPECT_EQ(GetCurrentThreadId(), record.u4ThreadId);
        const uint64_t u8Time = FileTimeValue(record.ftSystemTime);
        // The record's clock has millisecond steps: allow one either side.
        EXPECT_GE(u8Time + 10000, u8Before);
        EXPECT_LE(u8Time, u8After + 10000);
        EXPECT_GE(record.n8Counter, liBefore.QuadPart);
        EXPECT_LE(record.n8Counter, liAfter.QuadPart);
        for (size_t i = 0; i < sizeof(record.abReserved); ++i)
            ASSERT_EQ(0, record.abReserved[i]);
    }

    const TraceRecord& second = vecRecords[1];
    EXPECT_EQ(OV_LOG_INFO, second.nLevel);
    EXPECT_EQ(-1, second.nLine);
    EXPECT_EQ(strLongSource.substr(strLongSource.size() - 127), std::string(second.szSourceFile));
    // The 5000-character message is cut to 4096, and the rest of the field must be zero.
    EXPECT_EQ(std::string(4096, 'x'), std::string(second.szMessage));
    for (size_t i = 4096; i < sizeof(second.szMessage); ++i)
        ASSERT_EQ(0, second.szMessage[i]);

    EXPECT_EQ(7, vecRecords[2].nLevel); // levels are stored, not filtered
    EXPECT_STREQ("", vecRecords[2].szSourceFile);
    EXPECT_STREQ("no source", vecRecords[2].szMessage);
}

TEST_F(FileSinkTest, FileGrowsByOneRecordPerCall)
{
    OVLOG(OV_LOG_INFO, "first");
    // The first record brings the header of 4096 bytes into being together with one record of 5120
    // bytes; each later call adds 5120 more.
    EXPECT_EQ(4096 + 5120, FileSize(_strLogFile));
    OVLOG(OV_LOG_INFO, "second");
    EXPECT_EQ(4096 + 10240, FileSize(_strLogFile));
    OvLogWrite(OV_LOG_INFO, __FILE__, __LINE__, nullptr); // a null format writes nothing
    EXPECT_EQ(4096 + 10240, FileSize(_strLogFile));
}

TEST_F(FileSinkTest, FileAtItsLimitTakesNoMoreRecords)
{
    struct Case {
        int64_t n8Size;
        int64_t n8After;
    } cases[] = {{204800000 - 1, 204800000 - 1 + 5120}, {204800000, 204800000}, {204800000 + 3, 204800000 + 3}};
    for (const Case& c : cases) {
        // A sparse file of the given size.
        HANDLE hFile = CreateFileW(_strLogFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        LARGE_INTEGER liSize;
        liSize.QuadPart = c.n8Size;
        SetFilePointerEx(hFile, liSize, nullptr, FILE_BEGIN);
        SetEndOfFile(hFile);
        CloseHandle(hFile);
        ASSERT_EQ(c.n8Size, FileSize(_strLogFile));

        OVLOG(OV_LOG_INFO, "over the limit?");
        EXPECT_EQ(c.n8After, FileSize(_strLogFile)) << c.n8Size;
    }
}

TEST_F(FileSinkTest, WithoutTheLogFolderNothingIsWritten)
{
    RemoveDirectoryW(kLogDir);
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(kLogDir));
    OVLOG(OV_LOG_ERROR, "nowhere to go");
    // The sink writes only into an existing folder and never creates it.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(kLogDir)); // never created
}

TEST_F(FileSinkTest, StartupAndShutdownCount)
{
    // SetUp holds one: a second hold, two releases, and the logger is gone.
    EXPECT_EQ(0, OvLogStartup());
    EXPECT_EQ(0, OvLogShutdown());
    OVLOG(OV_LOG_INFO, "still logging");
    EXPECT_EQ(4096 + 5120, FileSize(_strLogFile));
    EXPECT_EQ(0, OvLogShutdown());
    OVLOG(OV_LOG_INFO, "no logger");
    EXPECT_EQ(4096 + 5120, FileSize(_strLogFile));
    // With no hold left, a further shutdown returns -1 and changes nothing.
    EXPECT_EQ(-1, OvLogShutdown());

    // One start-up, two shut-downs.
    EXPECT_EQ(0, OvLogStartup());
    OVLOG(OV_LOG_INFO, "logging again");
    EXPECT_EQ(4096 + 10240, FileSize(_strLogFile));
    EXPECT_EQ(0, OvLogShutdown());
    // The second shutdown finds nothing to release, so the count never goes below zero.
    EXPECT_EQ(-1, OvLogShutdown());
    OVLOG(OV_LOG_INFO, "no logger");
    EXPECT_EQ(4096 + 10240, FileSize(_strLogFile));
}

TEST(OvLogTest, WritesWithoutLoggerAreDropped)
{
    // Confirms that no logger is running, so both writes below, one with a null source and a null
    // format, have no sink and are dropped.
    ASSERT_EQ(-1, OvLogShutdown());
    OVLOG(OV_LOG_INFO, "before any start-up %d", 1);
    OvLogWrite(OV_LOG_INFO, nullptr, 0, nullptr);
}
