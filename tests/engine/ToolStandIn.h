// Runs a copy of the tool stand-in (fixtures/ToolStandIn.c) and reads what it wrote
// beside itself. The test keeps the handle from the start, so it can always end the
// instance, whatever rights the instance leaves to others.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/BrowserAppPath.h"
#include "tests/common/TestFiles.h"
#include "tests/engine/EnginePaths.h"

// Path of a fixture program: "ToolStandIn32.exe" or "ToolStandIn64.exe".
inline std::wstring FixturePath(const wchar_t* pszName)
{
    return std::wstring(VANTOR_ENGINE_FIXTURES) + L"\\" + pszName;
}

// The folder part of a path, with its trailing backslash.
inline std::wstring FolderOf(const std::wstring& strPath)
{
    return strPath.substr(0, strPath.rfind(L'\\') + 1);
}

// What a stand-in wrote into a file beside it; empty when the file does not appear in
// time (a generous bound: the machine is shared and Wine is slow).
inline std::wstring WaitForStandInFile(const std::wstring& strPath, DWORD dwTimeout = 30000)
{
    for (DWORD dwWaited = 0; dwWaited < dwTimeout; dwWaited += 50) {
        if (FileExists(strPath)) {
            Sleep(100);  // written in one call; let it finish
            std::string strBytes = ReadBytes(strPath);
            return std::wstring(reinterpret_cast<const wchar_t*>(strBytes.data()), strBytes.size() / sizeof(wchar_t));
        }
        Sleep(50);
    }
    return L"";
}

// One start of a stand-in as it appended it to its "run.txt".
struct StandInRun {
    std::wstring strCommandLine;
    std::wstring strFolder;   // its current folder
    std::wstring strStartup;  // "dwFlags wShowWindow" of its start-up record
};

inline std::vector<StandInRun> ParseRuns(const std::wstring& strText)
{
    std::vector<std::wstring> lines;
    size_t iStart = 0;
    for (size_t iEnd; (iEnd = strText.find(L'\n', iStart)) != std::wstring::npos; iStart = iEnd + 1)
        lines.push_back(strText.substr(iStart, iEnd - iStart));
    std::vector<StandInRun> runs;
    for (size_t i = 0; i + 3 <= lines.size(); i += 3)
        runs.push_back({lines[i], lines[i + 1], lines[i + 2]});
    return runs;
}

class CStandIn {
public:
    // Copies the fixture program to strExe and starts it with the mode switch.
    CStandIn(const wchar_t* pszFixture, const std::wstring& strExe, const wchar_t* pszMode) : _strExe(strExe)
    {
        if (!CopyFileW(FixturePath(pszFixture).c_str(), strExe.c_str(), FALSE))
            return;
        std::wstring strCommand = L"\"" + strExe + L"\" " + pszMode;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(strExe.c_str(), &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr,
                            FolderOf(strExe).c_str(), &startup, &process))
            return;
        CloseHandle(process.hThread);
        _hProcess = process.hProcess;
        _dwPid = process.dwProcessId;
        _bReady = !WaitForStandInFile(File(L"ready.txt")).empty();
    }
    ~CStandIn()
    {
        if (_hProcess) {
            TerminateProcess(_hProcess, 1);
            WaitForSingleObject(_hProcess, 10000);
            CloseHandle(_hProcess);
        }
    }
    CStandIn(const CStandIn&) = delete;
    CStandIn& operator=(const CStandIn&) = delete;

    bool Ready() const { return _bReady; }
    DWORD Pid() const { return _dwPid; }
    // Ended within the bound.
    bool Ended(DWORD dwTimeout = 10000) const
    {
        return _hProcess && WaitForSingleObject(_hProcess, dwTimeout) == WAIT_OBJECT_0;
    }
    bool Running() const { return _hProcess && WaitForSingleObject(_hProcess, 0) == WAIT_TIMEOUT; }
    DWORD ExitCode() const
    {
        DWORD dwCode = 0;
        GetExitCodeProcess(_hProcess, &dwCode);
        return dwCode;
    }
    // A file beside the program.
    std::wstring File(const wchar_t* pszName) const { return FolderOf(_strExe) + pszName; }

private:
    std::wstring _strExe;
    HANDLE _hProcess = nullptr;
    DWORD _dwPid = 0;
    bool _bReady = false;
};

// The tool stand-in copied as "iexplore.exe" into a folder and named as the browser
// by App Paths for the life of the object.
class CBrowserStandIn {
public:
    explicit CBrowserStandIn(const std::wstring& strFolder)
        : _strExe(strFolder + L"\\iexplore.exe"),
          _bCopied(CopyFileW(FixturePath(L"ToolStandIn32.exe").c_str(), _strExe.c_str(), FALSE) != FALSE),
          _appPath(_strExe)
    {
    }

    bool Ready() const { return _bCopied && _appPath.Ready(); }
    const std::wstring& Exe() const { return _strExe; }
    // The starts of the browser, once there was one.
    std::vector<StandInRun> WaitForRuns() const
    {
        return ParseRuns(WaitForStandInFile(FolderOf(_strExe) + L"run.txt"));
    }

private:
    std::wstring _strExe;
    bool _bCopied;
    CBrowserAppPath _appPath;
};
