// The ring arithmetic on a memory block: fixed 5120-byte slots claimed and published by
// compare-and-exchange on free-running 32-bit indexes in the block's header. Writers
// never lock; a writer stalled between claiming and publishing is passed over once the
// commit index has not moved for OV_RING_STALL_MS. The ring is full when the slot of
// reserve + 1 is the slot of read, so it holds at most capacity - 1 records.
#pragma once

#include <stdint.h>

enum : uint32_t {
    OV_RING_SLOT_SIZE = 5120,
    OV_RING_HEADER_SIZE = 64,
    // A commit index that stands still this long belongs to a dead writer. A live writer
    // that lost its processor mid-copy on a busy machine can stand still for over 100 ms;
    // passing it over would hand the reader a torn record.
    OV_RING_STALL_MS = 250,
    OV_RING_WAIT_LIMIT_MS = 5000, // the longest a writer waits for the others before giving up
};

// The block's header, little-endian; slot k starts at 64 + k * 5120, one reserved byte
// follows the last slot.
struct RingHeader {
    volatile uint32_t u4Capacity;
    volatile uint32_t u4Reserve;  // next slot a writer may claim
    volatile uint32_t u4Read;     // oldest slot not yet consumed
    volatile uint32_t u4Commit;   // every slot before it is complete
    volatile uint32_t u4Progress; // advanced by readers
    volatile uint32_t u4Readers;  // readers attached
    uint8_t abReserved[40];
};
static_assert(sizeof(RingHeader) == OV_RING_HEADER_SIZE, "ring header layout");

// Block size of a ring of u4Capacity slots.
inline uint32_t RingBlockSize(uint32_t u4Capacity)
{
    return u4Capacity * OV_RING_SLOT_SIZE + OV_RING_HEADER_SIZE + 1;
}

class CLockfreeArrayQueue {
public:
    CLockfreeArrayQueue() = default;
    virtual ~CLockfreeArrayQueue() = default;

    // Binds the block. Fails for a null address, a capacity that is not a non-zero power
    // of two, a size other than RingBlockSize(capacity), a queue already bound, or an
    // existing block of another capacity. A new block gets a zeroed header.
    bool Attach(void* pvBlock, uint32_t u4Size, uint32_t u4Capacity, bool bExisting);
    void Reset();

    uint32_t GetReaderProgress() const;
    uint32_t GetReaderCount() const;
    bool AddReader();
    bool RemoveReader();
    bool ClearReaders();

    // 0 written, 1 not bound, -1 full, 2 given up after OV_RING_WAIT_LIMIT_MS of waiting
    // for other writers (the record is not written).
    int32_t TryPush(const void* pvRecord);
    // Drops up to u4Count complete records from the read end.
    bool Discard(uint32_t u4Count);
    // The reader's side: copies the oldest complete record out, consumes it and raises the
    // progress counter. 0 read, 1 not bound, -1 empty.
    int32_t TryPop(void* pvRecord);

    bool IsBound() const;
    RingHeader* GetHeader() const { return _pHeader; }

private:
    uint8_t* Slot(uint32_t u4Index) const;

    RingHeader* _pHeader = nullptr;
    uint32_t _u4Capacity = 0;
};

// Milliseconds of a monotonic clock (the performance counter): the waits of writers are
// measured with it, never with a count of yields or sleeps, whose length the system's
// timer decides.
uint64_t RingClockMs();

// Test seams: the processor yield of a writer waiting for another writer to publish, and
// the clock. Null restores the system's.
void SetQueueYieldHook(void (*pfnYield)());
void SetQueueClockHook(uint64_t (*pfnNowMs)());
