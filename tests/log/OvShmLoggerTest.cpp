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

namespace {

double NowMs()
{
    LARGE_INTEGER liFrequency, liNow;
    QueryPerformanceFrequency(&liFrequency);
    QueryPerformanceCounter(&liNow);
    return 1000.0 * static_cast<double>(liNow.QuadPart) / static_cast<double>(liFrequency.QuadPart);
}

double ThreadCpuMs(HANDLE hThread)
{
    FILETIME ftCreation, ftExit, ftKernel, ftUser;
    if (!GetThreadTimes(hThread, &ftCreation, &ftExit, &ftKernel, &ftUser))
        return 0;
    const uint64_t u8Kernel = (static_cast<uint64_t>(ftKernel.dwHighDateTime) << 32) | ftKernel.dwLowDateTime;
    const uint64_t u8User = (static_cast<uint64_t>(ftUser.dwHighDateTime) << 32) | ftUser.dwLowDateTime;
    return static_cast<double>(u8Kernel + u8User) / 10000.0;
}

// Takes the process-wide logger onto a ring of the test's own for the life of the object.
class CRingLogHold {
public:
    explicit CRingLogHold(const RingNames& names)
    {
        while (OvLogShutdown() == 0) {
        }
        OvLogSetRingNames(names.strMutex.c_str(), names.strRing.c_str());
        OvLogSetMode(OV_LOG_MODE_RING);
        OvLogStartup();
    }
    ~CRingLogHold()
    {
        OvLogShutdown();
        OvLogSetRingNames(nullptr, nullptr);
    }
};

struct TimedWrite {
    double dElapsedMs = -1;
    double dCpuMs = -1;
};

DWORD WINAPI TimedLogWrite(void* pv)
{
    TimedWrite* pTiming = static_cast<TimedWrite*>(pv);
    const double dStart = NowMs();
    OvLogWrite(OV_LOG_INFO, "Full.cpp", 1, "into a ring that stays full");
    pTiming->dElapsedMs = NowMs() - dStart;
    pTiming->dCpuMs = ThreadCpuMs(GetCurrentThread());
    return 0;
}

volatile LONG g_nBumpProgress = 0;

DWORD WINAPI BumpProgress(void* pv)
{
    RingHeader* pHeader = static_cast<RingHeader*>(pv);
    while (g_nBumpProgress) {
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(&pHeader->u4Progress));
        Sleep(0);
    }
    return 0;
}

} // namespace

// A header that says "full" while the read index stands at the commit index: no discard
// frees a slot, and any process can write such a header. Writers used to spin on it for
// ever, burning a processor.
TEST(OvShmLoggerTest, WriteToARingThatStaysFullIsBounded)
{
    const struct {
        const char* pszCase;
        uint32_t u4Readers;
        bool bProgressRunsOn;
    } cases[] = {
        {"no reader", 0, false},
        {"a reader that never progresses", 1, false},
        {"a reader whose progress runs on", 1, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszCase);
        const RingNames names = UniqueRing();
        CRingLogHold hold(names);
        COvShmLogger peer(names.strMutex.c_str(), names.strRing.c_str());
        ASSERT_TRUE(peer.Open(false));
        RingHeader* pHeader = peer.GetQueue()->GetHeader();
        pHeader->u4Read = 100;
        pHeader->u4Commit = 100;
        pHeader->u4Reserve = 100 + OV_SHM_LOG_CAPACITY - 1;
        pHeader->u4Readers = test.u4Readers;
        g_nBumpProgress = test.bProgressRunsOn;
        HANDLE hBumper = test.bProgressRunsOn ? CreateThread(nullptr, 0, BumpProgress, pHeader, 0, nullptr) : nullptr;

        TimedWrite timing;
        HANDLE hWriter = CreateThread(nullptr, 0, TimedLogWrite, &timing, 0, nullptr);
        ASSERT_NE(nullptr, hWriter);
        const bool bReturned = WaitForSingleObject(hWriter, 20000) == WAIT_OBJECT_0;
        if (!bReturned) {
            // Make room so that the stuck writer ends with the test.
            pHeader->u4Reserve = pHeader->u4Commit;
            WaitForSingleObject(hWriter, INFINITE);
        }
        CloseHandle(hWriter);
        InterlockedExchange(&g_nBumpProgress, 0);
        if (hBumper) {
            WaitForSingleObject(hBumper, INFINITE);
            CloseHandle(hBumper);
        }
        ASSERT_TRUE(bReturned) << "OvLogWrite was still waiting after 20 s";
        EXPECT_LT(timing.dElapsedMs, 2000.0);
        // It slept while it waited rather than spin.
        EXPECT_LT(timing.dCpuMs, timing.dElapsedMs / 2 + 20) << "elapsed " << timing.dElapsedMs << " ms";
        // The record was dropped; nothing in the ring moved.
        EXPECT_EQ(100u, pHeader->u4Read);
        EXPECT_EQ(100u, pHeader->u4Commit);
        EXPECT_EQ(100u + OV_SHM_LOG_CAPACITY - 1, pHeader->u4Reserve);
    }
}

namespace {

// Child: claims the next slot of the named ring as a writer does, copies half a record
// into it and then waits to be killed before it publishes.
int StalledWriterChild(const std::vector<std::wstring>& vecArgs)
{
    if (vecArgs.size() != 2)
        return 2;
    const std::string strMutex = ToNarrow(vecArgs[0]), strRing = ToNarrow(vecArgs[1]);
    COvShmLogger writer(strMutex.c_str(), strRing.c_str());
    if (!writer.Open(false))
        return 3;
    RingHeader* pHeader = writer.GetQueue()->GetHeader();
    const uint32_t u4Slot = pHeader->u4Reserve;
    if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&pHeader->u4Reserve), u4Slot + 1, u4Slot) !=
        static_cast<LONG>(u4Slot))
        return 4;
    uint8_t* pbSlot = reinterpret_cast<uint8_t*>(pHeader) + OV_RING_HEADER_SIZE +
                      (u4Slot & (OV_SHM_LOG_CAPACITY - 1)) * OV_RING_SLOT_SIZE;
    memset(pbSlot, 'X', OV_RING_SLOT_SIZE / 2);
    Sleep(INFINITE);
    return 0;
}
ChildRegistration g_stalledWriter(L"stalled-writer", StalledWriterChild);

} // namespace

// A writer killed between claiming a slot and publishing it held every other writer for
// 100 yields and 900 sleeps of the system timer: about 1 s under Wine, 14 s on Windows.
TEST(OvShmLoggerTest, WriterKilledMidCopyHoldsOthersOnlyBriefly)
{
    const RingNames names = UniqueRing();
    COvShmLogger writer(names.strMutex.c_str(), names.strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    TraceRecord record;
    BuildTraceRecord(&record, 1, "Killed.cpp", 1, "before");
    ASSERT_TRUE(writer.Write(&record));
    RingHeader* pHeader = writer.GetQueue()->GetHeader();

    HANDLE hChild = StartChild(L"stalled-writer", {ToWide(names.strMutex), ToWide(names.strRing)});
    ASSERT_NE(nullptr, hChild);
    for (int i = 0; i < 2400 && pHeader->u4Reserve == pHeader->u4Commit; ++i) {
        if (WaitForSingleObject(hChild, 25) == WAIT_OBJECT_0)
            break;
    }
    const bool bClaimed = pHeader->u4Reserve == 2 && pHeader->u4Commit == 1;
    TerminateProcess(hChild, 1);
    WaitForSingleObject(hChild, 30000);
    CloseHandle(hChild);
    ASSERT_TRUE(bClaimed) << "the child did not claim a slot";

    BuildTraceRecord(&record, 1, "Killed.cpp", 2, "after");
    const double dStart = NowMs();
    ASSERT_TRUE(writer.Write(&record));
    const double dElapsed = NowMs() - dStart;
    // The limit is OV_RING_STALL_MS of a commit index that stands still; the old count
    // took at least 900 sleeps.
    EXPECT_LT(dElapsed, 800.0);
    // The dead writer's slot was passed over, not reused.
    EXPECT_EQ(3u, pHeader->u4Reserve);
    EXPECT_EQ(3u, pHeader->u4Commit);
    TraceRecord out;
    ASSERT_EQ(0, writer.Read(&out));
    EXPECT_STREQ("before", out.szMessage);
    ASSERT_EQ(0, writer.Read(&out));
    EXPECT_EQ('X', reinterpret_cast<const char*>(&out)[0]);
    ASSERT_EQ(0, writer.Read(&out));
    EXPECT_STREQ("after", out.szMessage);
}

namespace {

volatile LONG g_nFlicker = 0;

DWORD WINAPI FlickerSizeField(void* pv)
{
    volatile uint32_t* pu4Size = static_cast<volatile uint32_t*>(pv);
    const uint32_t u4Size = *pu4Size;
    while (g_nFlicker) {
        *pu4Size = 2;
        Sleep(0);
        *pu4Size = u4Size;
        Sleep(0);
    }
    return 0;
}

} // namespace

// An opener that failed to open the ring once took it for missing and made it anew, zeroed,
// under the processes that were writing and reading it.
TEST(OvShmLoggerTest, LiveRingSurvivesLaterOpeners)
{
    const RingNames names = UniqueRing();
    COvShmLogger writer(names.strMutex.c_str(), names.strRing.c_str());
    ASSERT_TRUE(writer.Open(false));
    for (int i = 0; i < 3; ++i) {
        TraceRecord record;
        BuildTraceRecord(&record, 1, "Live.cpp", i, ("live " + std::to_string(i)).c_str());
        ASSERT_TRUE(writer.Write(&record));
    }
    const RingHeader* pHeader = writer.GetQueue()->GetHeader();

    {
        COvShmLogger second(names.strMutex.c_str(), names.strRing.c_str());
        ASSERT_TRUE(second.Open(true));
        EXPECT_EQ(3u, second.GetQueue()->GetHeader()->u4Commit);
        EXPECT_EQ(1u, pHeader->u4Readers);
    }
    EXPECT_EQ(0u, pHeader->u4Readers);

    // The segment's size field flickers (any process can write it), so that openers now
    // fail, now succeed: none of them may take the ring for missing.
    volatile uint32_t* pu4Size =
        reinterpret_cast<volatile uint32_t*>(reinterpret_cast<uintptr_t>(pHeader) - sizeof(uint32_t));
    const uint32_t u4Size = *pu4Size;
    g_nFlicker = 1;
    HANDLE hFlicker = CreateThread(nullptr, 0, FlickerSizeField, const_cast<uint32_t*>(pu4Size), 0, nullptr);
    ASSERT_NE(nullptr, hFlicker);
    for (int i = 0; i < 300 && pHeader->u4Commit == 3; ++i) {
        COvShmLogger other(names.strMutex.c_str(), names.strRing.c_str());
        other.Open(false);
    }
    InterlockedExchange(&g_nFlicker, 0);
    WaitForSingleObject(hFlicker, INFINITE);
    CloseHandle(hFlicker);
    *pu4Size = u4Size;

    EXPECT_EQ(OV_SHM_LOG_CAPACITY, pHeader->u4Capacity);
    EXPECT_EQ(3u, pHeader->u4Commit);
    EXPECT_EQ(3u, pHeader->u4Reserve);
    TraceRecord out;
    ASSERT_EQ(0, writer.Read(&out));
    EXPECT_STREQ("live 0", out.szMessage);
}

namespace {

// Handle values of this process that a started program would inherit; *pnValid counts
// all valid ones.
std::set<uintptr_t> InheritableHandles(size_t* pnValid)
{
    std::set<uintptr_t> setHandles;
    *pnValid = 0;
    for (uintptr_t u = 4; u < 0x10000; u += 4) {
        DWORD dwFlags = 0;
        if (!GetHandleInformation(reinterpret_cast<HANDLE>(u), &dwFlags))
            continue;
        ++*pnValid;
        if (dwFlags & HANDLE_FLAG_INHERIT)
            setHandles.insert(u);
    }
    return setHandles;
}

} // namespace

// The ring's mapping was created inheritable: every program the installer started
// (regsvr32, the installed application) kept a hold on the 160 MB segment.
TEST(OvShmLoggerTest, NoHandleOfTheLoggerIsInheritable)
{
    const RingNames names = UniqueRing();
    while (OvLogShutdown() == 0) {
    }
    size_t nBefore = 0, nAfter = 0;
    const std::set<uintptr_t> setBefore = InheritableHandles(&nBefore);
    {
        // The namespace record, the logger mutex, the ring's mapping and its mutex.
        CRingLogHold hold(names);
        const std::set<uintptr_t> setAfter = InheritableHandles(&nAfter);
        EXPECT_GE(nAfter, nBefore + 3) << "the scan did not find the logger's handles";
        for (uintptr_t u : setAfter)
            EXPECT_TRUE(setBefore.count(u)) << "handle 0x" << std::hex << u << " is inheritable";
    }
}
