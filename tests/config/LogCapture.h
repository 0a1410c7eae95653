// Captures the trace records a test produces: the logger runs in its file mode
// (C:\Log\<exe>Log.dat) while the object lives, and Records() reads what was
// appended since it was made.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "log/OvLog.h"
#include "log/TraceRecord.h"

struct CLoggedRecord {
    int32_t nLevel;
    std::string strMessage;
};

class CLogCapture {
public:
    CLogCapture()
    {
        // CreateDirectoryW fails when the folder already exists, so the destructor removes the
        // folder only when this object made it.
        _bMadeFolder = CreateDirectoryW(L"C:\\Log", nullptr) != FALSE;
        wchar_t szExe[MAX_PATH];
        GetModuleFileNameW(nullptr, szExe, MAX_PATH);
        std::wstring strBase = szExe;
        // Keeps the executable's base name, e.g. "D:\t\ConfigTests.exe" gives
        // "C:\Log\ConfigTestsLog.dat".
        strBase = strBase.substr(strBase.rfind(L'\\') + 1);
        strBase = strBase.substr(0, strBase.rfind(L'.'));
        _strFile = L"C:\\Log\\" + strBase + L"Log.dat";
        // The size before logging starts; records already in the file are skipped by Records().
        _n8Start = FileSize();
        // The mode is set before startup, and the destructor shuts down before restoring mode 1.
        OvLogSetMode(2);
        OvLogStartup();
    }
    ~CLogCapture()
    {
        OvLogShutdown();
        OvLogSetMode(1);
        // Deletes the whole file, records written before the capture included.
        DeleteFileW(_strFile.c_str());
        if (_bMadeFolder)
            RemoveDirectoryW(L"C:\\Log");
    }

    // Records appended since the capture began, in order.
    std::vector<CLoggedRecord> Records() const
    {
        std::vector<CLoggedRecord> records;
        // The share flags let the file be opened while the logger still has it open for writing.
        HANDLE hFile = CreateFileW(_strFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return records;
        LARGE_INTEGER position;
        // Reading starts past the file header even when the file was new, e.g. a start size of 0
        // is raised to OV_TRACE_FILE_HEADER.
        position.QuadPart = _n8Start > OV_TRACE_FILE_HEADER ? _n8Start : OV_TRACE_FILE_HEADER;
        SetFilePointerEx(hFile, position, nullptr, FILE_BEGIN);
        TraceRecord record;
        DWORD dwRead = 0;
        // Only whole records are taken; a short read at the end stops the loop.
        while (ReadFile(hFile, &record, sizeof(record), &dwRead, nullptr) && dwRead == sizeof(record)) {
            // The message is forced to end with a NUL before it is copied into a std::string.
            record.szMessage[sizeof(record.szMessage) - 1] = '\0';
            records.push_back({record.nLevel, record.szMessage});
        }
        CloseHandle(hFile);
        return records;
    }

    // The messages appended since the last call (or since the capture began).
    std::vector<std::string> Take()
    {
        std::vector<CLoggedRecord> records = Records();
        std::vector<std::string> messages;
        // _uTaken counts the records already handed out, so each call returns only newer ones.
        for (size_t i = _uTaken; i < records.size(); ++i)
            messages.push_back(records[i].strMessage);
        _uTaken = records.size();
        return messages;
    }

private:
    int64_t FileSize() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(_strFile.c_str(), GetFileExInfoStandard, &data))
            return 0;
        // Joins the high and low halves into the 64-bit file size.
        return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    std::wstring _strFile;
    int64_t _n8Start = 0;
    size_t _uTaken = 0;
    bool _bMadeFolder = false;
};
