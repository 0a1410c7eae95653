// The binary trace record: one fixed-size block per OvLogWrite call, the same bytes
// in a ring slot and in the log file. Little-endian; built zero-filled.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

enum : uint32_t {
    OV_TRACE_RECORD_SIZE = 5120,
    OV_TRACE_SOURCE_CHARS = 127,   // a longer source path keeps its last 127 characters
    OV_TRACE_MESSAGE_CHARS = 4096, // the formatter never produces more
    OV_TRACE_FILE_HEADER = 4096,   // zero bytes before the first record of a log file
};

struct TraceRecord {
    int32_t nLevel;                 // 0
    char szSourceFile[128];         // 4
    FILETIME ftSystemTime;          // 132, UTC
    uint32_t u4ProcessId;           // 140
    uint32_t u4ThreadId;            // 144
    int32_t nLine;                  // 148
    char szMessage[4104];           // 152
    int64_t n8Counter;              // 4256, raw performance counter
    uint8_t abReserved[856];        // 4264
};

static_assert(sizeof(TraceRecord) == OV_TRACE_RECORD_SIZE, "a trace record is 5120 bytes");
static_assert(offsetof(TraceRecord, nLevel) == 0, "record layout");
static_assert(offsetof(TraceRecord, szSourceFile) == 4, "record layout");
static_assert(offsetof(TraceRecord, ftSystemTime) == 132, "record layout");
static_assert(offsetof(TraceRecord, u4ProcessId) == 140, "record layout");
static_assert(offsetof(TraceRecord, u4ThreadId) == 144, "record layout");
static_assert(offsetof(TraceRecord, nLine) == 148, "record layout");
static_assert(offsetof(TraceRecord, szMessage) == 152, "record layout");
static_assert(offsetof(TraceRecord, n8Counter) == 4256, "record layout");
static_assert(offsetof(TraceRecord, abReserved) == 4264, "record layout");
