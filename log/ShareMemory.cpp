/*
 * Opens or creates a named, paging-file-backed mapping and maps all of it. The mapping, the view
 * and a named mutex for the segment go into a heap-allocated ShmSegment, which ShmClose releases.
 * On creation the total size is written into the first 4 bytes. On an open, that field is checked
 * against the mapped region and against the data size asked for. Any failure after the mapping
 * exists releases the view, the mapping and the mutex before the code is returned.
 */
#include "log/ShareMemory.h"

#include <stdio.h>
#include <string.h>

#include "log/KernelObject.h"
#include "log/OvLog.h"

namespace {

const uint32_t kSizeFieldBytes = 4;

} // namespace

uint32_t ShmOpen(const char* pszName, uint32_t u4DataSize, ShmSegment** ppSegment, bool* pbCreated)
{
    if (!pszName || !ppSegment)
        return OV_E_INVALID_PARAMETER;
    // Keeps u4DataSize + 4 from wrapping: with 0xFFFFFFFD the sum would be 1.
    if (u4DataSize > 0xFFFFFFFFu - kSizeFieldBytes)
        return OV_E_INVALID_PARAMETER;

    char szFullName[OV_OBJECT_NAME_SIZE] = {};
    uint32_t u4Result = BuildKernelObjectName(pszName, OV_KIND_SHARE_MEMORY, szFullName, sizeof(szFullName));
    if (u4Result)
        return u4Result;
    char szMutexName[OV_OBJECT_NAME_SIZE] = {};
    // The mutex name uses the caller's name, not the built kernel-object name. One byte is held
    // back because _snprintf writes no terminator when it truncates; the zeroed buffer supplies
    // it.
    _snprintf(szMutexName, sizeof(szMutexName) - 1, "ShareMemoryMutext_%s", pszName);

    bool bCreated = false;
    // Opening is tried first, so an existing segment is used at whatever size it has, never
    // created again.
    HANDLE hMapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, szFullName);
    if (!hMapping) {
        // With a data size of 0 nothing is created, and the error left by OpenFileMappingA is
        // returned.
        if (u4DataSize == 0)
            return GetLastError();
        // Not inheritable: no program this process starts may keep the segment.
        SECURITY_ATTRIBUTES sa = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        SECURITY_DESCRIPTOR sd;
        PACL pAcl = nullptr;
        // When BuildEveryoneSD fails, the descriptor stays null and the system's default security
        // applies.
        if (BuildEveryoneSD(&sd, &pAcl))
            sa.lpSecurityDescriptor = &sd;
        // Cleared, so that after a success the error code only tells whether an existing mapping
        // was returned (ERROR_ALREADY_EXISTS).
        SetLastError(0);
        hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, u4DataSize + kSizeFieldBytes,
                                      szFullName);
        u4Result = GetLastError();
        // The ACL is needed only while the mapping is created.
        if (pAcl)
            HeapFree(GetProcessHeap(), 0, pAcl);
        if (!hMapping) {
            OVLOG(OV_LOG_ERROR, "ShmOpen()->Failed to create file mapping %s, last error: %d.", szFullName,
                  (int)u4Result);
            return u4Result;
        }
        // Another process may have created the segment since the open above: it is then
        // theirs, possibly in use, and opened like any existing one.
        bCreated = u4Result != ERROR_ALREADY_EXISTS;
        u4Result = 0;
        if (bCreated)
            SetLowIntegrityLabel(hMapping);
    }

    uint32_t u4TotalSize = 0;
    // A size of 0 maps the whole section from offset 0.
    uint8_t* pbView = static_cast<uint8_t*>(MapViewOfFile(hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!pbView) {
        u4Result = GetLastError();
        OVLOG(OV_LOG_ERROR, "ShmOpen()->Failed to map %s, last error: %d.", szFullName, (int)u4Result);
    } else if (bCreated) {
        // A new paging-file section comes zero-filled; writing 160 MB of zeros over it
        // would only pull every page into this process's working set.
        u4TotalSize = u4DataSize + kSizeFieldBytes;
        *reinterpret_cast<volatile uint32_t*>(pbView) = u4TotalSize;
    } else {
        // A size field that the mapping cannot hold would send readers past the view.
        MEMORY_BASIC_INFORMATION mbi = {};
        u4TotalSize = *reinterpret_cast<volatile uint32_t*>(pbView);
        // RegionSize counts whole pages. For example, a segment created with 100 bytes of data has
        // a total of 104 and maps as one 4096-byte region, so any size field from 4 to 4096 passes
        // this check.
        if (!VirtualQuery(pbView, &mbi, sizeof(mbi)) || u4TotalSize < kSizeFieldBytes ||
            u4TotalSize > mbi.RegionSize) {
            OVLOG(OV_LOG_ERROR, "ShmOpen()->Segment %s has a damaged size field: %u.", szFullName,
                  (unsigned)u4TotalSize);
            u4Result = OV_E_DATA_MISSING;
        } else if (u4TotalSize - kSizeFieldBytes < u4DataSize) {
            OVLOG(OV_LOG_ERROR, "ShmOpen()->Segment %s holds %u bytes of data, %u are needed.", szFullName,
                  (unsigned)(u4TotalSize - kSizeFieldBytes), (unsigned)u4DataSize);
            u4Result = OV_E_DATA_MISSING;
        }
    }

    HANDLE hMutex = nullptr;
    if (u4Result == 0 && OpenNamedMutex(szMutexName, &hMutex) != 0)
        u4Result = CreateNamedMutex(szMutexName, &hMutex);

    ShmSegment* pSegment = nullptr;
    if (u4Result == 0) {
        pSegment = static_cast<ShmSegment*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ShmSegment)));
        if (!pSegment)
            u4Result = OV_E_OUT_OF_MEMORY;
    }
    // hMapping is non-null on every path that reaches here.
    if (u4Result) {
        if (pbView)
            UnmapViewOfFile(pbView);
        CloseHandle(hMapping);
        if (hMutex)
            CloseHandle(hMutex);
        return u4Result;
    }
    pSegment->hMapping = hMapping;
    pSegment->hMutex = hMutex;
    pSegment->pbView = pbView;
    // This records what the segment holds, which can exceed the request when an existing segment
    // is larger.
    pSegment->u4DataSize = u4TotalSize - kSizeFieldBytes;
    *ppSegment = pSegment;
    if (pbCreated)
        *pbCreated = bCreated;
    return 0;
}

uint32_t ShmClose(ShmSegment* pSegment)
{
    if (!pSegment)
        return OV_E_INVALID_PARAMETER;
    if (pSegment->pbView)
        UnmapViewOfFile(pSegment->pbView);
    if (pSegment->hMapping)
        CloseHandle(pSegment->hMapping);
    if (pSegment->hMutex)
        CloseHandle(pSegment->hMutex);
    // The struct is zeroed before it is freed, so its stale handles are not left in the freed heap
    // block.
    memset(pSegment, 0, sizeof(*pSegment));
    HeapFree(GetProcessHeap(), 0, pSegment);
    return 0;
}

uint32_t ShmGetData(ShmSegment* pSegment, void** ppvData)
{
    if (!pSegment || !ppvData || !pSegment->pbView)
        return OV_E_INVALID_PARAMETER;
    *ppvData = pSegment->pbView + kSizeFieldBytes;
    return 0;
}
