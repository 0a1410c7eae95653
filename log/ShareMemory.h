// Named, paging-file-backed shared-memory segments. A segment holds its total size
// (data size + 4) in its first 4 bytes; the data follows. Each segment has a named
// mutex of its own ("ShareMemoryMutext_" + name) for its users to agree on.
#pragma once

#include <stdint.h>

#include <windows.h>

struct ShmSegment {
    HANDLE hMapping;
    HANDLE hMutex;
    uint8_t* pbView;
    uint32_t u4DataSize;
};

// Opens the segment, or creates it zero-filled with u4DataSize bytes of data. With
// u4DataSize 0 an existing segment is only opened (the system's error when there is none).
// An existing segment is used as it is, never initialised again; one with less data than
// u4DataSize, or with a size field its mapping cannot hold, is refused (OV_E_DATA_MISSING).
// 0 or a result code; *ppSegment is freed by ShmClose. *pbCreated (when given) tells
// whether this call created the segment.
uint32_t ShmOpen(const char* pszName, uint32_t u4DataSize, ShmSegment** ppSegment, bool* pbCreated = nullptr);
uint32_t ShmClose(ShmSegment* pSegment);
// The address of the data area, 4 bytes into the segment.
uint32_t ShmGetData(ShmSegment* pSegment, void** ppvData);
