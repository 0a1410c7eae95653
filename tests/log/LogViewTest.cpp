// vantor-logview on a log file (good, filtered, damaged) and on a ring of the test's own.
#include "log/KernelObject.h"
#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"
#include "log/WinLogger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Runs the viewer with the arguments; its exit code and standard output.
int RunLogView(const std::wstring& strArgs, std::string& strOutput)
{
    // The path is quoted so that spaces in it keep the command line in one piece.
    std::string strExe = VANTOR_LOGVIEW_EXE;
    std::wstring strCmd = L"\"" + std::wstring(strExe.begin(), strExe.end()) + L"\" " + strArgs;
    // An inheritable pipe, so the viewer can receive its write end as standard output.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &sa, 0))
        return -1;
    // The read end stays in this process only; the viewer gets just the write end.
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hWrite;
    // Standard error goes to the same pipe, so usage and error messages land in strOutput.
    si.hStdError = hWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    const BOOL bStarted =
        CreateProcessW(nullptr, &strCmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // This process drops its copy of the write end at once; otherwise ReadFile would never see the
    // end of the pipe after the viewer exits.
    CloseHandle(hWrite);
    if (!bStarted) {
        CloseHandle(hRead);
        return -1;
    }
    char ach[4096];
    DWORD dwRead = 0;
    // The pipe is drained before waiting, so a viewer that fills the pipe buffer cannot stall
    // while this process waits for it.
    while (ReadFile(hRead, ach, sizeof(ach), &dwRead, nullptr) && dwRead)
        strOutput.append(ach, dwRead);
    CloseHandle(hRead);
    // Waits up to two minutes; if GetExitCodeProcess fails, -1 is returned.
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD dwCode = static_cast<DWORD>(-1);
    GetExitCodeProcess(pi.hProcess, &dwCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(dwCode);
}

// Splits at '\n' and drops a trailing '\r'; text after the last newline is not returned, so
// "a\r\nb\nc" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    for (size_t n; (n = str.find('\n', nStart)) != std::string::npos; nStart = n + 1) {
        std::string strLine = str.substr(nStart, n - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        vecLines.push_back(strLine);
    }
    return vecLines;
}

// Fixed file, line, thread and time, so every part of a printed line is known in advance.
TraceRecord MakeRecord(int32_t nLevel, uint32_t u4Pid, const char* pszMessage)
{
    TraceRecord record;
    BuildTraceRecord(&record, nLevel, "Source.cpp", 12, pszMessage);
    record.u4ProcessId = u4Pid;
    record.u4ThreadId = 7;
    SYSTEMTIME st = {2024, 5, 3, 1, 12, 34, 56, 789};
    SystemTimeToFileTime(&st, &record.ftSystemTime);
    return record;
}

class LogViewFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t szTemp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, szTemp);
        // The process id in the name keeps parallel runs from sharing a file.
        _strFile = std::wstring(szTemp) + L"vantor-logview-test-" + std::to_wstring(GetCurrentProcessId()) + L".dat";
    }
    void TearDown() override { DeleteFileW(_strFile.c_str()); }
    // Writes a zeroed header of OV_TRACE_FILE_HEADER bytes, then each record's raw bytes, then
    // nExtraBytes of 'A' as a tail too short to be a record.
    void WriteLogFile(const std::vector<TraceRecord>& vecRecords, size_t nExtraBytes = 0)
    {
        std::vector<uint8_t> vecBytes(OV_TRACE_FILE_HEADER, 0);
        for (const TraceRecord& record : vecRecords) {
            const uint8_t* pb = reinterpret_cast<const uint8_t*>(&record);
            vecBytes.insert(vecBytes.end(), pb, pb + sizeof(record));
        }
        vecBytes.resize(vecBytes.size() + nExtraBytes, 0x41);
        HANDLE hFile = CreateFileW(_strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD dwWritten = 0;
        WriteFile(hFile, vecBytes.data(), static_cast<DWORD>(vecBytes.size()), &dwWritten, nullptr);
        CloseHandle(hFile);
    }
    std::wstring _strFile;
};

} // namespace

TEST_F(LogViewFileTest, PrintsOneLinePerRecordWithFilters)
{
    // The CR and LF in the first message each come out as a space, as the expected line shows.
    WriteLogFile({MakeRecord(1, 100, "first\r\nline"), MakeRecord(3, 200, "CTest::Run()->failed"),
                  MakeRecord(2, 100, "third")});
    std::string strOut;
    ASSERT_EQ(0, RunLogView(L"--file \"" + _strFile + L"\"", strOut));
    std::vector<std::string> vecLines = Lines(strOut);
    ASSERT_EQ(3u, vecLines.size()) << strOut;
    EXPECT_EQ("2024-05-01 12:34:56.789 pid=100 tid=7 L1 Source.cpp:12 first  line", vecLines[0]);
    EXPECT_EQ("2024-05-01 12:34:56.789 pid=200 tid=7 L3 Source.cpp:12 CTest::Run()->failed", vecLines[1]);

    strOut.clear();
    // Levels 1, 3 and 2 with --level 2 leave two lines, so the filter keeps level 2 and above;
    // adding --pid 100 leaves only "third".
    ASSERT_EQ(0, RunLogView(L"--file \"" + _strFile + L"\" --level 2", strOut));
    EXPECT_EQ(2u, Lines(strOut).size()) << strOut;
    strOut.clear();
    ASSERT_EQ(0, RunLogView(L"--file \"" + _strFile + L"\" --pid 100 --level 2", strOut));
    ASSERT_EQ(1u, Lines(strOut).size()) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("third"));
}

TEST_F(LogViewFileTest, DamagedFilesFailClearly)
{
    // A record without terminators and a cut-short tail.
    TraceRecord record = MakeRecord(1, 1, "x");
    // Both text fields are filled to the end with no terminator.
    memset(record.szSourceFile, 'S', sizeof(record.szSourceFile));
    memset(record.szMessage, 'M', sizeof(record.szMessage));
    // 100 extra bytes, less than one record, make the cut-short tail; the viewer still exits with
    // 0.
    WriteLogFile({record}, 100);
    std::string strOut;
    ASSERT_EQ(0, RunLogView(L"--file \"" + _strFile + L"\"", strOut));
    std::vector<std::string> vecLines = Lines(strOut);
    ASSERT_EQ(2u, vecLines.size()) << strOut.substr(0, 300);
    // The unterminated fields come out as runs of 128 'S' and 4104 'M', no further.
    EXPECT_NE(std::string::npos, vecLines[0].find(std::string(128, 'S') + ":12 " + std::string(4104, 'M')));
    EXPECT_NE(std::string::npos, vecLines[1].find("cut short"));

    // Shorter than the header, missing, bad arguments.
    HANDLE hFile = CreateFileW(_strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(hFile);
    strOut.clear();
    EXPECT_EQ(1, RunLogView(L"--file \"" + _strFile + L"\"", strOut));
    EXPECT_NE(std::string::npos, strOut.find("not a log file"));
    strOut.clear();
    // A missing file and a non-numeric level each give exit code 1; the bad level also prints the
    // usage.
    EXPECT_EQ(1, RunLogView(L"--file C:\\no\\such.dat", strOut));
    strOut.clear();
    EXPECT_EQ(1, RunLogView(L"--level x", strOut));
    EXPECT_NE(std::string::npos, strOut.find("usage"));
}

TEST(LogViewRingTest, ReadsTheRingAsAReader)
{
    const std::string strTag = std::to_string(GetCurrentProcessId());
    const std::string strMutex = "{TestViewMutex-" + strTag + "}";
    const std::string strRing = "{TestViewRing-" + strTag + "}";
    COvShmLogger writer(strMutex.c_str(), strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    for (int i = 0; i < 5; ++i) {
        // Levels cycle 1, 2, 3, 1, 2, so --level 2 keeps records 1, 2 and 4: three lines, the
        // first being record 1.
        TraceRecord record = MakeRecord(i % 3 + 1, 300, ("ring record " + std::to_string(i)).c_str());
        ASSERT_TRUE(writer.Write(&record));
    }
    std::string strOut;
    const std::wstring strArgs = L"--once --ring " + std::wstring(strRing.begin(), strRing.end()) + L" --mutex " +
                                 std::wstring(strMutex.begin(), strMutex.end());
    // --once reads what the ring holds and exits instead of following it.
    ASSERT_EQ(0, RunLogView(strArgs + L" --level 2", strOut));
    std::vector<std::string> vecLines = Lines(strOut);
    ASSERT_EQ(3u, vecLines.size()) << strOut;
    EXPECT_NE(std::string::npos, vecLines[0].find("L2 Source.cpp:12 ring record 1"));
    EXPECT_NE(std::string::npos, vecLines[2].find("ring record 4"));

    // Everything was consumed, and the viewer has detached.
    const RingHeader* pHeader = writer.GetQueue()->GetHeader();
    // Read has caught up with commit, progress counts all five records, and the reader count is
    // back to zero.
    EXPECT_EQ(pHeader->u4Commit, pHeader->u4Read);
    EXPECT_EQ(5u, pHeader->u4Progress);
    EXPECT_EQ(0u, pHeader->u4Readers);
}

namespace {

// Writers that take a viewer for dead clear the reader count; a following viewer
// attaches again, so that writers keep waiting for it.
TEST(LogViewRingTest, FollowingViewerAttachesAgainWhenTakenForDead)
{
    const std::string strTag = std::to_string(GetCurrentProcessId());
    const std::string strMutex = "{TestFollowMutex-" + strTag + "}";
    const std::string strRing = "{TestFollowRing-" + strTag + "}";
    COvShmLogger writer(strMutex.c_str(), strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    CLockfreeArrayQueue* pQueue = writer.GetQueue();

    std::string strExe = VANTOR_LOGVIEW_EXE;
    std::wstring strCmd = L"\"" + std::wstring(strExe.begin(), strExe.end()) + L"\" --ring " +
                          std::wstring(strRing.begin(), strRing.end()) + L" --mutex " +
                          std::wstring(strMutex.begin(), strMutex.end());
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // Without --once the viewer keeps following the ring; it is ended at the bottom of the test.
    ASSERT_TRUE(CreateProcessW(nullptr, &strCmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                               &pi));
    // Polls for up to 200 × 25 ms = 5 s until the viewer shows as a reader.
    auto WaitForReader = [&]() {
        for (int i = 0; i < 200 && pQueue->GetReaderCount() == 0; ++i)
            Sleep(25);
        return pQueue->GetReaderCount();
    };
    EXPECT_EQ(1u, WaitForReader());
    // Does what a writer does when it takes the reader for dead.
    EXPECT_TRUE(pQueue->ClearReaders());
    EXPECT_EQ(1u, WaitForReader()) << "the viewer did not attach again";

    TraceRecord record = MakeRecord(1, 7, "after re-attaching");
    ASSERT_TRUE(writer.Write(&record));
    // Progress reaching 1 shows the viewer consumed the record written after it attached again.
    for (int i = 0; i < 200 && pQueue->GetReaderProgress() == 0; ++i)
        Sleep(25);
    EXPECT_EQ(1u, pQueue->GetReaderProgress()) << "the viewer did not go on reading";

    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// Closing the viewer's console window: the system ends the process once the console
// handler returns. The handler returned at once, the process ended before its loop had
// detached, and the reader count stayed raised, so writers waited for a reader that was
// gone. The close event is delivered as the system does it, by a thread of the viewer
// that starts at CtrlRoutine; the ending that follows is done here.
TEST(LogViewRingTest, ClosedConsoleDetachesBeforeTheProcessEnds)
{
    // The thread is started in the viewer at this process's address of CtrlRoutine, which relies
    // on kernelbase.dll sitting at the same address in both processes.
    FARPROC pfnCtrlRoutine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (!pfnCtrlRoutine)
        GTEST_SKIP() << "no CtrlRoutine to deliver the close event with";
    const std::string strTag = std::to_string(GetCurrentProcessId());
    const std::string strMutex = "{TestCloseMutex-" + strTag + "}";
    const std::string strRing = "{TestCloseRing-" + strTag + "}";
    COvShmLogger writer(strMutex.c_str(), strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    CLockfreeArrayQueue* pQueue = writer.GetQueue();

    std::string strExe = VANTOR_LOGVIEW_EXE;
    std::wstring strCmd = L"\"" + std::wstring(strExe.begin(), strExe.end()) + L"\" --ring " +
                          std::wstring(strRing.begin(), strRing.end()) + L" --mutex " +
                          std::wstring(strMutex.begin(), strMutex.end());
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &strCmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                               &pi));
    // Up to 400 × 25 ms = 10 s for the viewer to attach.
    for (int i = 0; i < 400 && pQueue->GetReaderCount() == 0; ++i)
        Sleep(25);
    EXPECT_EQ(1u, pQueue->GetReaderCount());

    // While the ring's mutex is held here the viewer cannot detach, so its handler must
    // still be waiting.
    HANDLE hMutex = nullptr;
    ASSERT_EQ(0u, OpenNamedMutex(strMutex.c_str(), &hMutex));
    ASSERT_EQ(0u, WaitMutex(hMutex, 30000));
    // The thread starts at CtrlRoutine with CTRL_CLOSE_EVENT as its parameter.
    HANDLE hHandler =
        CreateRemoteThread(pi.hProcess, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(pfnCtrlRoutine),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_CLOSE_EVENT)), 0, nullptr);
    // The handler must still be running after 500 ms, blocked on the mutex; with no thread the
    // result is WAIT_FAILED, and the check fails.
    const DWORD dwEarly = hHandler ? WaitForSingleObject(hHandler, 500) : WAIT_FAILED;
    // Releasing the mutex lets the viewer detach, after which its handler must return within 30 s.
    ReleaseNamedMutex(hMutex);
    CloseObject(hMutex);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), dwEarly) << "the handler returned before the viewer detached";
    if (hHandler) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hHandler, 30000));
        CloseHandle(hHandler);
    }

    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A count of zero after the forced ending shows the viewer detached while its handler was
    // still running.
    EXPECT_EQ(0u, pQueue->GetReaderCount());
}

} // namespace
