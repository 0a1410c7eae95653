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

    const uint32_t u4BlockSize = RingBlockSize(OV_SHM_LOG_CAPACITY);
    bool bExisting = true;
    u4Result = ShmOpen(_szRingName, 0, &_pSegment);
    if (u4Result) {
        bExisting = false;
        u4Result = ShmOpen(_szRingName, u4BlockSize, &_pSegment);
        if (u4Result)
            OVLOG(OV_LOG_WARNING, "u4Result = %08X", (unsigned)u4Result);
    }
    void* pvBlock = nullptr;
    if (u4Result == 0) {
        u4Result = ShmGetData(_pSegment, &pvBlock);
        if (u4Result)
            OVLOG(OV_LOG_WARNING, "u4Result = %08X", (unsigned)u4Result);
    }
    if (u4Result == 0 && !_pQueue->Attach(pvBlock, _pSegment->u4DataSize, OV_SHM_LOG_CAPACITY, bExisting))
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
    uint32_t u4Stalls = 0;
    while (nResult == -1) {
        if (_pQueue->GetReaderCount() == 0) {
            _pQueue->Discard(OV_SHM_LOG_DISCARD);
        } else if (_pQueue->GetReaderProgress() != u4Progress) {
            SwitchToThread();
            u4Stalls = 0;
            u4Progress = _pQueue->GetReaderProgress();
        } else if (++u4Stalls > OV_SHM_LOG_READER_STALLS) {
            // Readers that make no progress for this long are taken for dead.
            _pQueue->Discard(OV_SHM_LOG_DISCARD);
            u4Stalls = 0;
            _pQueue->ClearReaders();
        } else {
            Sleep(1);
        }
        nResult = _pQueue->TryPush(pvRecord);
    }
    return nResult == 0;
}

int32_t COvShmLogger::Read(void* pvRecord)
{
    if (!IsOpen())
        return 1;
    return _pQueue->TryPop(pvRecord);
}
