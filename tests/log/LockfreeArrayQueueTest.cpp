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
    void TearDown() override { SetQueueYieldHook(nullptr); }

    std::vector<uint8_t> _vecBlock;
    CLockfreeArrayQueue _queue;
    RingHeader* _pHeader = nullptr;
};

int g_nYields = 0;
RingHeader* g_pYieldHeader = nullptr;
int g_nPublishAtYield = 0;

void CountingYield()
{
    // The other writer publishes its slot at the chosen yield (0: never, it is dead).
    if (++g_nYields == g_nPublishAtYield)
        g_pYieldHeader->u4Commit = g_pYieldHeader->u4Reserve;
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
    for (uint32_t i = 4; i < RingBlockSize(4); ++i)
        ASSERT_EQ(0, vecBlock[i]) << i;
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

TEST_F(QueueTest, StalledWriterIsPassedOverAfter1000Yields)
{
    Record record = MakeRecord(1);
    ASSERT_EQ(0, _queue.TryPush(&record));
    // A writer claimed slot 1 and died before publishing it.
    _pHeader->u4Reserve = 2;
    g_nYields = 0;
    g_pYieldHeader = _pHeader;
    g_nPublishAtYield = 0;
    SetQueueYieldHook(CountingYield);

    Record next = MakeRecord(2);
    ASSERT_EQ(0, _queue.TryPush(&next));
    EXPECT_EQ(static_cast<int>(OV_RING_STALL_YIELDS) - 1, g_nYields);
    EXPECT_EQ(3u, _pHeader->u4Reserve);
    EXPECT_EQ(3u, _pHeader->u4Commit);
    EXPECT_EQ(2, _vecBlock[OV_RING_HEADER_SIZE + 2 * OV_RING_SLOT_SIZE]);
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
