// The ring arithmetic on a small private block.
#include "log/LockfreeArrayQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Record {
    uint8_t ab[OV_RING_SLOT_SIZE];
};

Record MakeRecord(uint8_t bMark)
{
    Record record;
    memset(record.ab, bMark, sizeof(record.ab));
    return record;
}

class QueueTest : public testing::Test {
protected:
    static const uint32_t kCapacity = 4;
    void SetUp() override
    {
        _vecBlock.assign(RingBlockSize(kCapacity) + 16, 0xCC);
        ASSERT_TRUE(_queue.Attach(_vecBlock.data(), RingBlockSize(kCapacity), kCapacity, false));
        _pHeader = _queue.GetHeader();
    }
    void TearDown() override
    {
        SetQueueYieldHook(nullptr);
        SetQueueClockHook(nullptr);
    }

    std::vector<uint8_t> _vecBlock;
    CLockfreeArrayQueue _queue;
    RingHeader* _pHeader = nullptr;
};

int g_nYields = 0;
RingHeader* g_pYieldHeader = nullptr;
int g_nPublishAtYield = 0;
uint64_t g_u8FakeNowMs = 0;
uint64_t g_u8MsPerYield = 0;

uint64_t FakeClock()
{
    return g_u8FakeNowMs;
}

void CountingYield()
{
    g_u8FakeNowMs += g_u8MsPerYield;
    // The other writer publishes its slot at the chosen yield (0: never, it is dead).
    if (++g_nYields == g_nPublishAtYield)
        g_pYieldHeader->u4Commit = g_pYieldHeader->u4Reserve;
}

// Another writer that is slow but alive: every 4th yield it publishes its slot (a reader
// consumes it at once) and claims the next, g_nSlowRounds times, then publishes for good.
int g_nSlowRounds = 0;
int g_nSlowPublished = 0;
bool g_bSlowPassedOver = false;

void SlowWriterYield()
{
    g_u8FakeNowMs += g_u8MsPerYield;
    if (++g_nYields % 4 != 0 || g_nSlowPublished == g_nSlowRounds)
        return;
    RingHeader* pHeader = g_pYieldHeader;
    // Its slot is reserve - 1; the commit index must still wait at it.
    if (pHeader->u4Commit != pHeader->u4Reserve - 1)
        g_bSlowPassedOver = true;
    pHeader->u4Commit = pHeader->u4Reserve;
    pHeader->u4Read = pHeader->u4Commit;
    if (++g_nSlowPublished < g_nSlowRounds)
        ++pHeader->u4Reserve;
}

} // namespace

TEST(QueueAttachTest, Rules)
{
    std::vector<uint8_t> vecBlock(RingBlockSize(8), 0xCC);
    CLockfreeArrayQueue queue;
    EXPECT_FALSE(queue.Attach(nullptr, RingBlockSize(4), 4, false));
    EXPECT_FALSE(queue.Attach(vecBlock.data(), 3 * 5120 + 65, 3, false));
    EXPECT_FALSE(queue.Attach(vecBlock.data(), 65, 0, false));
    EXPECT_FALSE(queue.Attach(vecBlock.data(), RingBlockSize(4) - 1, 4, false));
    EXPECT_FALSE(queue.Attach(vecBlock.data(), RingBlockSize(4) + 1, 4, false));
    EXPECT_EQ(0xCC, vecBlock[0]); // refused attaches touch nothing
    EXPECT_FALSE(queue.IsBound());
    EXPECT_EQ(1, queue.TryPush(vecBlock.data()));
    EXPECT_FALSE(queue.Discard(1));
    EXPECT_EQ(0u, queue.GetReaderCount());

    ASSERT_TRUE(queue.Attach(vecBlock.data(), RingBlockSize(4), 4, false));
    EXPECT_EQ(4u, queue.GetHeader()->u4Capacity);
    // A new block gets a fresh header; its slots are left for the writers to fill (a
    // large shared ring arrives zero-filled, and touching it would cost its whole size).
    for (uint32_t i = 4; i < OV_RING_HEADER_SIZE; ++i)
        ASSERT_EQ(0, vecBlock[i]) << i;
    for (uint32_t i = OV_RING_HEADER_SIZE; i < RingBlockSize(4); ++i)
        ASSERT_EQ(0xCC, vecBlock[i]) << i;
    Record empty = MakeRecord(7);
    EXPECT_EQ(-1, queue.TryPop(&empty)); // nothing in the slots counts as a record
    EXPECT_FALSE(queue.Attach(vecBlock.data(), RingBlockSize(4), 4, false)); // already bound

    Record record = MakeRecord(1);
    ASSERT_EQ(0, queue.TryPush(&record));
    queue.Reset();
    EXPECT_FALSE(queue.IsBound());
    // An existing block keeps its contents and must have the given capacity.
    EXPECT_FALSE(queue.Attach(vecBlock.data(), RingBlockSize(8), 8, true));
    ASSERT_TRUE(queue.Attach(vecBlock.data(), RingBlockSize(4), 4, true));
    EXPECT_EQ(1u, queue.GetHeader()->u4Reserve);
    EXPECT_EQ(1u, queue.GetHeader()->u4Commit);

    // A block whose capacity field changes under the queue is no longer validly bound.
    queue.GetHeader()->u4Capacity = 8;
    EXPECT_EQ(1, queue.TryPush(&record));
}

TEST_F(QueueTest, FullAtCapacityLessOne)
{
    for (uint8_t i = 0; i < kCapacity - 1; ++i) {
        Record record = MakeRecord(i + 1);
        ASSERT_EQ(0, _queue.TryPush(&record));
    }
    Record extra = MakeRecord(9);
    EXPECT_EQ(-1, _queue.TryPush(&extra));
    EXPECT_EQ(3u, _pHeader->u4Reserve);
    EXPECT_EQ(3u, _pHeader->u4Commit);
    EXPECT_EQ(0u, _pHeader->u4Read);
    EXPECT_EQ(0xCC, _vecBlock[RingBlockSize(kCapacity)]); // nothing past the block

    // Records come out in order, and the ring wraps around its slots.
    for (uint8_t i = 0; i < 20; ++i) {
        Record out;
        ASSERT_EQ(0, _queue.TryPop(&out));
        EXPECT_EQ(i + 1, out.ab[0]);
        EXPECT_EQ(i + 1, out.ab[OV_RING_SLOT_SIZE - 1]);
        Record next = MakeRecord(i + 4);
        ASSERT_EQ(0, _queue.TryPush(&next));
    }
    EXPECT_EQ(20u, _pHeader->u4Progress);
    EXPECT_EQ(23u, _pHeader->u4Reserve);
}

TEST_F(QueueTest, DiscardRules)
{
    EXPECT_TRUE(_queue.Discard(0));
    EXPECT_TRUE(_queue.Discard(2)); // commit == read: nothing to drop
    EXPECT_EQ(0u, _pHeader->u4Read);

    Record record = MakeRecord(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, _queue.TryPush(&record));
    EXPECT_TRUE(_queue.Discard(2));
    EXPECT_EQ(2u, _pHeader->u4Read);
    EXPECT_TRUE(_queue.Discard(1000)); // limited to what is complete
    EXPECT_EQ(3u, _pHeader->u4Read);

    // A claimed but unpublished slot is not dropped.
    ASSERT_EQ(0, _queue.TryPush(&record));
    _pHeader->u4Reserve = 5;
    EXPECT_TRUE(_queue.Discard(4));
    EXPECT_EQ(4u, _pHeader->u4Read);
    Record out;
    EXPECT_EQ(-1, _queue.TryPop(&out));
}

TEST_F(QueueTest, StalledWriterIsPassedOverAfterItsTimeLimit)
{
    Record record = MakeRecord(1);
    ASSERT_EQ(0, _queue.TryPush(&record));
    // A writer claimed slot 1 and died before publishing it.
    _pHeader->u4Reserve = 2;
    g_nYields = 0;
    g_pYieldHeader = _pHeader;
    g_nPublishAtYield = 0;
    g_u8FakeNowMs = 5000;
    g_u8MsPerYield = 1;
    SetQueueYieldHook(CountingYield);
    SetQueueClockHook(FakeClock);

    // The limit is time, not a number of yields: a yield costs 1 ms here.
    Record next = MakeRecord(2);
    ASSERT_EQ(0, _queue.TryPush(&next));
    EXPECT_EQ(static_cast<int>(OV_RING_STALL_MS), g_nYields);
    EXPECT_EQ(3u, _pHeader->u4Reserve);
    EXPECT_EQ(3u, _pHeader->u4Commit);
    EXPECT_EQ(2, _vecBlock[OV_RING_HEADER_SIZE + 2 * OV_RING_SLOT_SIZE]);

    // A slower clock takes proportionally fewer yields.
    _pHeader->u4Reserve = 4;
    g_nYields = 0;
    g_u8MsPerYield = 10;
    ASSERT_EQ(0, _queue.TryPush(&next));
    EXPECT_EQ(static_cast<int>(OV_RING_STALL_MS) / 10, g_nYields);
    EXPECT_EQ(5u, _pHeader->u4Commit);
}

TEST_F(QueueTest, LiveWriterIsNeverPassedOver)
{
    // A writer that publishes now and then keeps the others waiting far beyond the limit
    // in all; only a commit index that stands still for the limit is a dead writer.
    _pHeader->u4Reserve = 1;
    g_nYields = 0;
    g_pYieldHeader = _pHeader;
    g_u8FakeNowMs = 0;
    g_u8MsPerYield = OV_RING_STALL_MS / 5;
    g_nSlowRounds = 20;
    g_nSlowPublished = 0;
    g_bSlowPassedOver = false;
    SetQueueYieldHook(SlowWriterYield);
    SetQueueClockHook(FakeClock);

    Record record = MakeRecord(7);
    ASSERT_EQ(0, _queue.TryPush(&record));
    EXPECT_EQ(20, g_nSlowPublished);
    EXPECT_FALSE(g_bSlowPassedOver);
    EXPECT_GT(g_u8FakeNowMs, 10u * OV_RING_STALL_MS);
    EXPECT_EQ(21u, _pHeader->u4Commit);
    EXPECT_EQ(7, _vecBlock[OV_RING_HEADER_SIZE + (20 % kCapacity) * OV_RING_SLOT_SIZE]);
}

// Indexes that some process moves on for ever, as live writers would: the writer gives
// its record up after a bounded wait instead of waiting for good.
TEST_F(QueueTest, WriterGivesUpOnIndexesThatNeverSettle)
{
    _pHeader->u4Reserve = 1;
    g_nYields = 0;
    g_pYieldHeader = _pHeader;
    g_u8FakeNowMs = 0;
    g_u8MsPerYield = OV_RING_STALL_MS / 5;
    g_nSlowRounds = 1 << 30;
    g_nSlowPublished = 0;
    g_bSlowPassedOver = false;
    SetQueueYieldHook(SlowWriterYield);
    SetQueueClockHook(FakeClock);

    Record record = MakeRecord(7);
    EXPECT_EQ(2, _queue.TryPush(&record));
    EXPECT_FALSE(g_bSlowPassedOver);
    EXPECT_GE(g_u8FakeNowMs, static_cast<uint64_t>(OV_RING_WAIT_LIMIT_MS));
    EXPECT_LE(g_u8FakeNowMs, static_cast<uint64_t>(OV_RING_WAIT_LIMIT_MS + OV_RING_STALL_MS));
    for (uint32_t k = 0; k < kCapacity; ++k)
        EXPECT_NE(7, _vecBlock[OV_RING_HEADER_SIZE + k * OV_RING_SLOT_SIZE]) << k;
}

TEST_F(QueueTest, WriterWaitsForAnotherWriterThatPublishes)
{
    _pHeader->u4Reserve = 1; // another writer is copying into slot 0
    g_nYields = 0;
    g_pYieldHeader = _pHeader;
    g_nPublishAtYield = 10;
    SetQueueYieldHook(CountingYield);

    Record record = MakeRecord(7);
    ASSERT_EQ(0, _queue.TryPush(&record));
    EXPECT_EQ(10, g_nYields);
    EXPECT_EQ(2u, _pHeader->u4Commit);
    EXPECT_EQ(7, _vecBlock[OV_RING_HEADER_SIZE + OV_RING_SLOT_SIZE]);
}

TEST_F(QueueTest, ReaderCount)
{
    EXPECT_FALSE(_queue.RemoveReader());
    EXPECT_TRUE(_queue.AddReader());
    EXPECT_TRUE(_queue.AddReader());
    EXPECT_EQ(2u, _queue.GetReaderCount());
    EXPECT_TRUE(_queue.RemoveReader());
    EXPECT_EQ(1u, _queue.GetReaderCount());
    EXPECT_TRUE(_queue.ClearReaders());
    EXPECT_EQ(0u, _queue.GetReaderCount());
    _pHeader->u4Readers = 0xFFFFFFFF;
    EXPECT_FALSE(_queue.AddReader());
    _pHeader->u4Progress = 5;
    EXPECT_EQ(5u, _queue.GetReaderProgress());
}
