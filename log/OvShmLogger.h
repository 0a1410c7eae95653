// The trace ring of all processes: a 32768-slot CLockfreeArrayQueue in a named shared
// segment. Open and Close (and reader attachment) are serialised across processes by
// the logger mutex; Write takes no lock and, on a full ring, waits only boundedly.
#pragma once

#include <stdint.h>

#include <windows.h>

#include "log/KernelObject.h"
#include "log/LockfreeArrayQueue.h"
#include "log/ShareMemory.h"

#define OV_SHM_LOG_MUTEX_NAME "{OvMutexForShmLog-4b1a}"
#define OV_SHM_LOG_RING_NAME "{OvShmLogByLockfreeCirculayArray-4b1a}"

enum : uint32_t {
    OV_SHM_LOG_CAPACITY = 0x8000,
    OV_SHM_LOG_DISCARD = 4096,         // records dropped at once from a full ring
    OV_SHM_LOG_READER_STALL_MS = 100,  // readers without progress this long are taken for dead
    OV_SHM_LOG_FULL_WAIT_MS = 100,     // the longest a write waits on a full ring
};
// Readers are taken for dead within the wait, not only by a later write.
static_assert(OV_SHM_LOG_FULL_WAIT_MS >= OV_SHM_LOG_READER_STALL_MS, "full-ring wait");

class COvShmLogger {
public:
    COvShmLogger();
    // Another ring and logger mutex (names as for ShmOpen and CreateNamedMutex); tests
    // and the log viewer use it to reach rings other than the process-wide one.
    COvShmLogger(const char* pszMutexName, const char* pszRingName);
    virtual ~COvShmLogger();

    bool Open(bool bAsReader);
    bool Close();
    bool IsOpen() const;
    // One 5120-byte record. A full ring without readers loses its oldest 4096 records;
    // with readers that make no progress for about 100 ms, the same, and the readers are
    // taken for dead. A ring that stays full all the same (its header is writable by any
    // process) makes the write give up after OV_SHM_LOG_FULL_WAIT_MS: the record is
    // dropped and false returned.
    bool Write(const void* pvRecord);
    // The reader's side: 0 a record was copied out and consumed, -1 nothing to read,
    // 1 not open.
    int32_t Read(void* pvRecord);

    CLockfreeArrayQueue* GetQueue() const { return _pQueue; }

private:
    COvShmLogger(const COvShmLogger&) = delete;
    COvShmLogger& operator=(const COvShmLogger&) = delete;
    void Construct(const char* pszMutexName, const char* pszRingName);

    ShmSegment* _pSegment = nullptr;
    HANDLE _hMutex = nullptr;
    bool _bOpened = false;
    bool _bReader = false;
    CLockfreeArrayQueue* _pQueue = nullptr;
    char _szRingName[OV_OBJECT_NAME_SIZE] = {};
};
