// The process's logger: builds one TraceRecord per call and sends it to the sink the
// mode word chooses (1 the shared ring, 2 and 3 the log file "C:\Log\<exe>Log.dat",
// anything else nowhere).
#pragma once

#include <stdint.h>

#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"

enum : int32_t {
    OV_LOG_MODE_RING = 1,
    OV_LOG_MODE_FILE = 2,
    OV_LOG_MODE_FILE2 = 3,
};

enum : uint32_t {
    OV_LOG_FILE_LIMIT = 204800000, // a log file this large receives no more records
};

class ILogger {
public:
    // Copies the 4-byte configuration block (the mode word).
    virtual void Configure(const void* pvConfig) = 0;
    virtual void Write(int32_t nLevel, const char* pszSourceFile, int32_t nLine, const char* pszMessage) = 0;
    virtual ~ILogger() = default;
};

class CWinLogger : public ILogger {
public:
    // pszMutexName and pszRingName choose another ring than the process-wide one (null: the usual).
    explicit CWinLogger(const void* pvConfig, const char* pszMutexName = nullptr, const char* pszRingName = nullptr);
    ~CWinLogger() override;

    void Configure(const void* pvConfig) override;
    void Write(int32_t nLevel, const char* pszSourceFile, int32_t nLine, const char* pszMessage) override;

    bool IsRingOpen() const { return _shmLogger.IsOpen(); }

private:
    COvShmLogger _shmLogger;
    int32_t _nMode = 0;
};

// Fills a zeroed record as the logger does (level, ids, times, the source path's last
// 127 characters, the message).
void BuildTraceRecord(TraceRecord* pRecord, int32_t nLevel, const char* pszSourceFile, int32_t nLine,
                      const char* pszMessage);
// The file sink of modes 2 and 3: appends one record to "C:\Log\" + executable base name
// + "Log.dat" when the folder exists and the file is below its limit.
void AppendTraceRecordToFile(const TraceRecord* pRecord);
