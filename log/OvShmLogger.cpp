#include "log/OvShmLogger.h"

#include <string.h>

#include <new>

#include "log/OvLog.h"

COvShmLogger::COvShmLogger()
{
    Construct(OV_SHM_LOG_MUTEX_NAME, OV_SHM_LOG_RING_NAME);
}

COvShmLogger::COvShmLogger(const char* pszMutexName, const char* pszRingName)
{
    Construct(pszMutexName ? pszMutexName : OV_SHM_LOG_MUTEX_NAME, pszRingName ? pszRingName : OV_SHM_LOG_RING_NAME);
}

void COvShmLogger::Construct(const char* pszMutexName, const char* pszRingName)
{
    strncpy(_szRingName, pszRingName, sizeof(_szRingName) - 1);
    _pQueue = new (std::nothrow) CLockfreeArrayQueue();
    if (OpenNamedMutex(pszMutexName, &_hMutex) != 0)
        CreateNamedMutex(pszMutexName, &_hMutex);
}

COvShmLogger::~COvShmLogger()
{
    Close();
    if (_hMutex)
        CloseObject(_hMutex);
    _hMutex = nullptr;
    delete _pQueue;
    _pQueue = nullptr;
}

bool COvShmLogger::Open(bool bAsReader)
{
    if (!_pQueue)
        return false;
    uint32_t u4Result = WaitMutex(_hMutex, INFINITE);
    if (u4Result) {
        OVLOG(OV_LOG_WARNING, "u4Result = %08X", (unsigned)u4Result);
        return false;
    }
    if (_bOpened) {
        ReleaseNamedMutex(_hMutex);
        return true;
    }

    // Only a ring this call creates is initialised. One that exists is bound as it is, or
    // refused: whatever made it fail to open (a damaged size field, too little memory),
    // other processes may be writing and reading it.
    bool bCreated = false;
    u4Result = ShmOpen(_szRingName, RingBlockSize(OV_SHM_LOG_CAPACITY), &_pSegment, &bCreated);
    if (u4Result)
        OVLOG(OV_LOG_WARNING, "u4Result = %08X", (unsigned)u4Result);
    void* pvBlock = nullptr;
    if (u4Result == 0) {
        u4Result = ShmGetData(_pSegment, &pvBlock);
        if (u4Result)
            OVLOG(OV_LOG_WARNING, "u4Result = %08X", (unsigned)u4Result);
    }
    if (u4Result == 0 && !_pQueue->Attach(pvBlock, _pSegment->u4DataSize, OV_SHM_LOG_CAPACITY, !bCreated))
        u4Result = OV_E_DATA_MISSING;
    if (u4Result == 0) {
        if (bAsReader)
            _bReader = _pQueue->AddReader();
        _bOpened = true;
    } else if (_pSegment) {
        ShmClose(_pSegment);
        _pSegment = nullptr;
    }
    ReleaseNamedMutex(_hMutex);
    return u4Result == 0;
}

bool COvShmLogger::Close()
{
    if (!_bOpened || !_pQueue)
        return false;
    WaitMutex(_hMutex, INFINITE);
    if (_bReader)
        _pQueue->RemoveReader();
    if (_pSegment)
        ShmClose(_pSegment);
    _pQueue->Reset();
    _pSegment = nullptr;
    _bOpened = false;
    _bReader = false;
    ReleaseNamedMutex(_hMutex);
    return true;
}

bool COvShmLogger::IsOpen() const
{
    return _bOpened && _pQueue;
}

bool COvShmLogger::Write(const void* pvRecord)
{
    if (!IsOpen())
        return false;
    uint32_t u4Progress = _pQueue->GetReaderProgress();
    int32_t nResult = _pQueue->TryPush(pvRecord);
    if (nResult != -1)
        return nResult == 0;

    // The ring is full. Its header can be set by any process into a state that no discard
    // frees and no reader drains, so the wait is bounded in time and sleeps between looks.
    const uint64_t u8Start = RingClockMs();
    uint64_t u8ProgressAt = u8Start;
    for (;;) {
        const uint64_t u8Now = RingClockMs();
        if (_pQueue->GetReaderCount() == 0) {
            _pQueue->Discard(OV_SHM_LOG_DISCARD);
        } else if (_pQueue->GetReaderProgress() != u4Progress) {
            u4Progress = _pQueue->GetReaderProgress();
            u8ProgressAt = u8Now;
        } else if (u8Now - u8ProgressAt >= OV_SHM_LOG_READER_STALL_MS) {
            // Readers that make no progress for this long are taken for dead.
            _pQueue->Discard(OV_SHM_LOG_DISCARD);
            _pQueue->ClearReaders();
            u8ProgressAt = u8Now;
        }
        nResult = _pQueue->TryPush(pvRecord);
        if (nResult != -1 || u8Now - u8Start >= OV_SHM_LOG_FULL_WAIT_MS)
            return nResult == 0;
        // Sleeping, not yielding: a progress counter that runs on proves nothing, since
        // any process can raise it.
        Sleep(1);
    }
}

int32_t COvShmLogger::Read(void* pvRecord)
{
    if (!IsOpen())
        return 1;
    return _pQueue->TryPop(pvRecord);
}
