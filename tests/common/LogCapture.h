// Runs the process's trace log into its log file (C:\Log\<exe>Log.dat) for the
// life of the object, so a test can read back the messages that were written.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "log/OvLog.h"

class CLogCapture {
public:
    CLogCapture()
    {
        CreateDirectoryW(L"C:\\Log", nullptr);
        _strFile = FilePath();
        DeleteFileW(_strFile.c_str());
        // Hand back any hold a previous test left, so this start-up creates the logger.
        while (OvLogShutdown() == 0) {
        }
        OvLogSetMode(2);
        OvLogStartup();
    }
    ~CLogCapture()
    {
        OvLogShutdown();
        OvLogSetMode(1);
        DeleteFileW(_strFile.c_str());
        RemoveDirectoryW(L"C:\\Log");
    }

    // This process's log file: C:\Log\<exe>Log.dat.
    static std::wstring FilePath()
    {
        wchar_t szModule[MAX_PATH] = {0};
        GetModuleFileNameW(nullptr, szModule, MAX_PATH);
        std::wstring strBase = szModule;
        strBase = strBase.substr(strBase.rfind(L'\\') + 1);
        strBase = strBase.substr(0, strBase.rfind(L'.'));
        return L"C:\\Log\\" + strBase + L"Log.dat";
    }

    // Records written so far, in order: level and message.
    static std::vector<std::pair<int, std::string>> Records()
    {
        std::vector<std::pair<int, std::string>> records;
        FILE* f = _wfopen(FilePath().c_str(), L"rb");
        if (!f)
            return records;
        static char record[5120];
        fseek(f, 4096, SEEK_SET);
        while (fread(record, 1, sizeof(record), f) == sizeof(record)) {
            record[152 + 4103] = '\0';
            int nLevel = 0;
            memcpy(&nLevel, record, sizeof(nLevel));
            records.emplace_back(nLevel, record + 152);
        }
        fclose(f);
        return records;
    }
    // The level of every record holding the text, in order.
    static std::vector<int> Levels(const std::string& strText)
    {
        std::vector<int> levels;
        for (const auto& record : Records())
            if (record.second.find(strText) != std::string::npos)
                levels.push_back(record.first);
        return levels;
    }

    // Messages written so far, in order.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (auto& record : Records())
            messages.push_back(std::move(record.second));
        return messages;
    }
    bool Contains(const std::string& strText) const
    {
        for (const std::string& m : Messages())
            if (m.find(strText) != std::string::npos)
                return true;
        return false;
    }
    int Count(const std::string& strText) const
    {
        int n = 0;
        for (const std::string& m : Messages())
            if (m.find(strText) != std::string::npos)
                ++n;
        return n;
    }

private:
    std::wstring _strFile;
};
#endif
