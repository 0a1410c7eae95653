// The process-wide ring (capacity 32768) under rings of the test's own names, so that
// other programs logging in the same Wine prefix do not disturb the counts.
#include "log/OvLog.h"
#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"
#include "log/WinLogger.h"
#include "tests/log/ChildProcess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>

namespace {

struct RingNames {
    std::string strMutex;
    std::string strRing;
};

RingNames UniqueRing()
{
    static int s_nNext = 0;
    const std::string strTag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_nNext);
    return {"{TestRingMutex-" + strTag + "}", "{TestRing-" + strTag + "}"};
}

uint32_t Held(const CLockfreeArrayQueue* pQueue)
{
    return pQueue->GetHeader()->u4Commit - pQueue->GetHeader()->u4Read;
}

void FillRing(COvShmLogger& logger)
{
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Fill.cpp", 1, "fill");
    for (uint32_t i = 0; i < OV_SHM_LOG_CAPACITY - 1; ++i)
        ASSERT_TRUE(logger.Write(&record));
    ASSERT_EQ(OV_SHM_LOG_CAPACITY - 1, Held(logger.GetQueue()));
}

} // namespace

TEST(OvShmLoggerTest, FullRingWithoutReaderDropsItsOldest4096)
{
    const RingNames names = UniqueRing();
    COvShmLogger writer(names.strMutex.c_str(), names.strRing.c_str());
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_TRUE(writer.Open(false));
    ASSERT_TRUE(writer.Open(false)); // a second open changes nothing
    EXPECT_EQ(OV_SHM_LOG_CAPACITY, writer.GetQueue()->GetHeader()->u4Capacity);
    EXPECT_EQ(0u, writer.GetQueue()->GetReaderCount());

    FillRing(writer);
    TraceRecord record;
    BuildTraceRecord(&record, 2, "Last.cpp", 2, "the 32768th");
    ASSERT_TRUE(writer.Write(&record));
    EXPECT_EQ(28672u, Held(writer.GetQueue()));
    EXPECT_EQ(4096u, writer.GetQueue()->GetHeader()->u4Read);

    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.Write(&record));
}

TEST(OvShmLoggerTest, ReaderThatMakesNoProgressIsTakenForDead)
{
    const RingNames names = UniqueRing();
    COvShmLogger reader(names.strMutex.c_str(), names.strRing.c_str());
    ASSERT_TRUE(reader.Open(true));
    COvShmLogger writer(names.strMutex.c_str(), names.strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    EXPECT_EQ(1u, writer.GetQueue()->GetReaderCount());

    FillRing(writer);
    TraceRecord record;
    BuildTraceRecord(&record, 2, "Last.cpp", 2, "after about 100 ms");
    ASSERT_TRUE(writer.Write(&record));
    EXPECT_EQ(0u, writer.GetQueue()->GetReaderCount());
    EXPECT_EQ(28672u, Held(writer.GetQueue()));

    // The reader still reads what is left, oldest first, and its leaving is refused
    // quietly (the count is already 0).
    TraceRecord out;
    ASSERT_EQ(0, reader.Read(&out));
    EXPECT_STREQ("fill", out.szMessage);
    EXPECT_TRUE(reader.Close());
    EXPECT_EQ(0u, writer.GetQueue()->GetReaderCount());
}

TEST(OvShmLoggerTest, RingOfAnotherCapacityCannotBeBound)
{
    const RingNames names = UniqueRing();
    ShmSegment* pSegment = nullptr;
    ASSERT_EQ(0u, ShmOpen(names.strRing.c_str(), RingBlockSize(16), &pSegment));
    COvShmLogger logger(names.strMutex.c_str(), names.strRing.c_str());
    EXPECT_FALSE(logger.Open(false));
    EXPECT_FALSE(logger.IsOpen());
    TraceRecord record;
    BuildTraceRecord(&record, 1, "x", 1, "x");
    EXPECT_FALSE(logger.Write(&record));
    ShmClose(pSegment);
}

namespace {

const uint32_t kRecordsPerWriter = 20000;
const int kWriters = 4;

uint32_t Checksum(const char* psz)
{
    uint32_t u4Sum = 2166136261u;
    for (; *psz; ++psz)
        u4Sum = (u4Sum ^ static_cast<uint8_t>(*psz)) * 16777619u;
    return u4Sum;
}

// Child: logs kRecordsPerWriter records through OvLogWrite into the named ring. The
// message carries the sequence number, a payload of varying length and its checksum.
int RingWriterChild(const std::vector<std::wstring>& vecArgs)
{
    if (vecArgs.size() != 2)
        return 2;
    static std::string s_strMutex, s_strRing;
    s_strMutex = ToNarrow(vecArgs[0]);
    s_strRing = ToNarrow(vecArgs[1]);
    OvLogSetRingNames(s_strMutex.c_str(), s_strRing.c_str());
    OvLogSetMode(OV_LOG_MODE_RING);
    OvLogStartup();
    char szPayload[600];
    for (uint32_t u4Seq = 0; u4Seq < kRecordsPerWriter; ++u4Seq) {
        const size_t nLength = (u4Seq * 37) % (sizeof(szPayload) - 1);
        for (size_t i = 0; i < nLength; ++i)
            szPayload[i] = static_cast<char>('A' + (u4Seq + i) % 26);
        szPayload[nLength] = '\0';
        OvLogWrite(OV_LOG_INFO, "RingWriter.cpp", static_cast<int32_t>(u4Seq), "seq=%u sum=%08X %s", u4Seq,
                   Checksum(szPayload), szPayload);
    }
    OvLogShutdown();
    return 0;
}
ChildRegistration g_ringWriter(L"ring-writer", RingWriterChild);

} // namespace

TEST(OvShmLoggerTest, FourWriterProcessesOneReader)
{
    const RingNames names = UniqueRing();
    COvShmLogger reader(names.strMutex.c_str(), names.strRing.c_str());
    ASSERT_TRUE(reader.Open(true));

    HANDLE ahChildren[kWriters] = {};
    std::set<DWORD> setPids;
    for (int i = 0; i < kWriters; ++i) {
        ahChildren[i] = StartChild(L"ring-writer", {ToWide(names.strMutex), ToWide(names.strRing)});
        ASSERT_NE(nullptr, ahChildren[i]);
        setPids.insert(GetProcessId(ahChildren[i]));
    }

    std::map<DWORD, std::vector<uint32_t>> mapSeen; // pid -> count per sequence number
    uint64_t u8Bad = 0;
    TraceRecord record;
    for (;;) {
        const bool bAllDone = WaitForMultipleObjects(kWriters, ahChildren, TRUE, 0) == WAIT_OBJECT_0;
        int32_t nResult;
        while ((nResult = reader.Read(&record)) == 0) {
            unsigned uSeq = 0, uSum = 0;
            int nPayload = 0;
            if (record.nLevel != OV_LOG_INFO || strcmp(record.szSourceFile, "RingWriter.cpp") != 0 ||
                sscanf(record.szMessage, "seq=%u sum=%08X %n", &uSeq, &uSum, &nPayload) != 2 ||
                uSeq >= kRecordsPerWriter || static_cast<unsigned>(record.nLine) != uSeq ||
                Checksum(record.szMessage + nPayload) != uSum || !setPids.count(record.u4ProcessId)) {
                ++u8Bad;
                continue;
            }
            std::vector<uint32_t>& vecSeen = mapSeen[record.u4ProcessId];
            vecSeen.resize(kRecordsPerWriter);
            ++vecSeen[uSeq];
        }
        ASSERT_EQ(-1, nResult);
        if (bAllDone)
            break;
        Sleep(0);
    }
    for (HANDLE hChild : ahChildren)
        EXPECT_EQ(0, WaitChild(hChild));

    EXPECT_EQ(0u, u8Bad);
    ASSERT_EQ(static_cast<size_t>(kWriters), mapSeen.size());
    for (const auto& entry : mapSeen) {
        uint32_t u4Missing = 0, u4Twice = 0;
        for (uint32_t u4Count : entry.second) {
            u4Missing += u4Count == 0;
            u4Twice += u4Count > 1;
        }
        EXPECT_EQ(0u, u4Missing) << "pid " << entry.first;
        EXPECT_EQ(0u, u4Twice) << "pid " << entry.first;
    }
    EXPECT_EQ(1u, reader.GetQueue()->GetReaderCount());
    EXPECT_TRUE(reader.Close());
}
