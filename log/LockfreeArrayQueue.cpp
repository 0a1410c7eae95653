#include "log/LockfreeArrayQueue.h"

#include <string.h>

#include <windows.h>

namespace {

// Yields of a waiting writer before it starts sleeping between looks.
const uint32_t kBusyYields = 100;

void (*g_pfnYieldHook)() = nullptr;
uint64_t (*g_pfnClockHook)() = nullptr;

void YieldToOtherWriter(uint32_t u4Spin)
{
    if (g_pfnYieldHook) {
        g_pfnYieldHook();
        return;
    }
    // A writer between claiming and publishing needs a few yields at most, unless it has
    // lost its processor: then bare yields run out in far less than a time slice and a
    // live writer would be passed over mid-copy (its record lost, the slot read stale).
    // Sleeping gives the processor back to it, so only a dead writer is passed over.
    if (u4Spin < kBusyYields)
        SwitchToThread();
    else
        Sleep(1);
}

bool CompareExchange(volatile uint32_t* pu4Target, uint32_t u4Expected, uint32_t u4New)
{
    return static_cast<uint32_t>(InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(pu4Target),
                                                            static_cast<LONG>(u4New),
                                                            static_cast<LONG>(u4Expected))) == u4Expected;
}

} // namespace

void SetQueueYieldHook(void (*pfnYield)())
{
    g_pfnYieldHook = pfnYield;
}

void SetQueueClockHook(uint64_t (*pfnNowMs)())
{
    g_pfnClockHook = pfnNowMs;
}

uint64_t RingClockMs()
{
    if (g_pfnClockHook)
        return g_pfnClockHook();
    static LARGE_INTEGER s_liFrequency = {};
    if (!s_liFrequency.QuadPart)
        QueryPerformanceFrequency(&s_liFrequency);
    LARGE_INTEGER liNow = {};
    QueryPerformanceCounter(&liNow);
    const uint64_t u8TicksPerMs = static_cast<uint64_t>(s_liFrequency.QuadPart) / 1000;
    return u8TicksPerMs ? static_cast<uint64_t>(liNow.QuadPart) / u8TicksPerMs : GetTickCount();
}

bool CLockfreeArrayQueue::Attach(void* pvBlock, uint32_t u4Size, uint32_t u4Capacity, bool bExisting)
{
    if (!pvBlock || u4Capacity == 0 || (u4Capacity & (u4Capacity - 1)) != 0)
        return false;
    if (u4Capacity > (0xFFFFFFFFu - OV_RING_HEADER_SIZE - 1) / OV_RING_SLOT_SIZE ||
        u4Size != RingBlockSize(u4Capacity) || IsBound())
        return false;
    RingHeader* pHeader = static_cast<RingHeader*>(pvBlock);
    if (!bExisting) {
        // Only the header needs a fresh state: a slot is read only after a writer has
        // filled it, and touching every slot of a large ring costs its whole size in memory.
        memset(pHeader, 0, sizeof(*pHeader));
        pHeader->u4Capacity = u4Capacity;
    } else if (pHeader->u4Capacity != u4Capacity) {
        return false;
    }
    _pHeader = pHeader;
    _u4Capacity = pHeader->u4Capacity;
    return true;
}

void CLockfreeArrayQueue::Reset()
{
    _pHeader = nullptr;
    _u4Capacity = 0;
}

bool CLockfreeArrayQueue::IsBound() const
{
    return _pHeader && _u4Capacity != 0 && _pHeader->u4Capacity == _u4Capacity;
}

uint8_t* CLockfreeArrayQueue::Slot(uint32_t u4Index) const
{
    return reinterpret_cast<uint8_t*>(_pHeader) + OV_RING_HEADER_SIZE +
           static_cast<size_t>(u4Index & (_u4Capacity - 1)) * OV_RING_SLOT_SIZE;
}

uint32_t CLockfreeArrayQueue::GetReaderProgress() const
{
    return IsBound() ? _pHeader->u4Progress : 0;
}

uint32_t CLockfreeArrayQueue::GetReaderCount() const
{
    return IsBound() ? _pHeader->u4Readers : 0;
}

bool CLockfreeArrayQueue::AddReader()
{
    if (!IsBound())
        return false;
    for (;;) {
        const uint32_t u4Count = _pHeader->u4Readers;
        if (u4Count == 0xFFFFFFFFu)
            return false;
        if (CompareExchange(&_pHeader->u4Readers, u4Count, u4Count + 1))
            return true;
    }
}

bool CLockfreeArrayQueue::RemoveReader()
{
    if (!IsBound())
        return false;
    for (;;) {
        const uint32_t u4Count = _pHeader->u4Readers;
        if (u4Count == 0)
            return false;
        if (CompareExchange(&_pHeader->u4Readers, u4Count, u4Count - 1))
            return true;
    }
}

bool CLockfreeArrayQueue::ClearReaders()
{
    if (!IsBound())
        return false;
    const uint32_t u4Count = _pHeader->u4Readers;
    return CompareExchange(&_pHeader->u4Readers, u4Count, 0);
}

int32_t CLockfreeArrayQueue::TryPush(const void* pvRecord)
{
    if (!IsBound())
        return 1;
    const uint32_t u4Mask = _u4Capacity - 1;
    uint32_t u4Reserve = _pHeader->u4Reserve;
    uint32_t u4Read = _pHeader->u4Read;
    uint32_t u4Commit = _pHeader->u4Commit;
    uint32_t u4Spin = 0;
    uint64_t u8StallStart = 0;
    bool bWaiting = false;
    uint64_t u8WaitStart = 0;
    if (((u4Reserve + 1) & u4Mask) == (u4Read & u4Mask))
        return -1;
    for (;;) {
        bool bClaim = true;
        if (u4Commit != u4Reserve) {
            // Another writer is between claiming and publishing; one whose commit index
            // stands still for OV_RING_STALL_MS is taken for dead and its slot passed over.
            // The clock is read only here, off the common path.
            const uint64_t u8Now = RingClockMs();
            if (u4Spin++ == 0)
                u8StallStart = u8Now;
            if (u8Now - u8StallStart < OV_RING_STALL_MS) {
                YieldToOtherWriter(u4Spin);
                bClaim = false;
            } else if (!CompareExchange(&_pHeader->u4Commit, u4Commit, u4Reserve)) {
                bClaim = false;
            }
        }
        if (bClaim) {
            u4Spin = 0;
            if (CompareExchange(&_pHeader->u4Reserve, u4Reserve, u4Reserve + 1)) {
                memcpy(Slot(u4Reserve), pvRecord, OV_RING_SLOT_SIZE);
                CompareExchange(&_pHeader->u4Commit, u4Reserve, u4Reserve + 1);
                return 0;
            }
        }
        // The header is shared with every process: indexes that move on for ever (as no
        // live writers make them) must not hold this writer for good either.
        const uint64_t u8Now = RingClockMs();
        if (!bWaiting) {
            bWaiting = true;
            u8WaitStart = u8Now;
        } else if (u8Now - u8WaitStart >= OV_RING_WAIT_LIMIT_MS) {
            return 2;
        }
        const uint32_t u4LastCommit = u4Commit;
        u4Reserve = _pHeader->u4Reserve;
        u4Read = _pHeader->u4Read;
        u4Commit = _pHeader->u4Commit;
        // Only a commit index that stands still is a stalled writer. Timing on while
        // other writers publish would pass over whichever live writer happens to be
        // mid-copy when the time runs out, and the reader would get a torn record.
        if (u4Commit != u4LastCommit)
            u4Spin = 0;
        if (((u4Reserve + 1) & u4Mask) == (u4Read & u4Mask))
            return -1;
    }
}

bool CLockfreeArrayQueue::Discard(uint32_t u4Count)
{
    if (!IsBound())
        return false;
    if (u4Count == 0)
        return true;
    if (u4Count > _u4Capacity)
        u4Count = _u4Capacity;
    const uint32_t u4Mask = _u4Capacity - 1;
    const uint32_t u4Read = _pHeader->u4Read;
    const uint32_t u4Commit = _pHeader->u4Commit;
    uint32_t k = 0;
    while (k < u4Count && ((u4Read + k) & u4Mask) != (u4Commit & u4Mask))
        ++k;
    if (k == 0)
        return true;
    return CompareExchange(&_pHeader->u4Read, u4Read, u4Read + k);
}

int32_t CLockfreeArrayQueue::TryPop(void* pvRecord)
{
    if (!IsBound())
        return 1;
    const uint32_t u4Mask = _u4Capacity - 1;
    for (;;) {
        const uint32_t u4Read = _pHeader->u4Read;
        const uint32_t u4Commit = _pHeader->u4Commit;
        if ((u4Read & u4Mask) == (u4Commit & u4Mask))
            return -1;
        MemoryBarrier(); // the slot's bytes are read after the commit index that covers them
        memcpy(pvRecord, Slot(u4Read), OV_RING_SLOT_SIZE);
        // Read indexes only grow: if it is still ours, no writer has discarded and
        // reused the slot while it was being copied.
        if (CompareExchange(&_pHeader->u4Read, u4Read, u4Read + 1)) {
            InterlockedIncrement(reinterpret_cast<volatile LONG*>(&_pHeader->u4Progress));
            return 0;
        }
    }
}
