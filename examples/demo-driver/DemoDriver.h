// demo-driver: what scripts/demo needs inside Wine and cannot do with the tools that
// come with it: run a program and tell its whole exit code, list files with their
// versions, say which paths are gone, and drive the installer's windows as a person
// would, saving a picture of each.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/consoletool/ConsoleTool.h"

// args[nFirst...] as one command line; an argument with a blank is quoted.
std::wstring JoinArguments(const std::vector<std::wstring>& args, size_t nFirst);

// "0 (installed or uninstalled)" and the like, for the installer's exit codes.
std::wstring ExitCodeText(DWORD dwCode);

// A started program, ended by force if it is still running when the object goes.
class CChildProcess {
public:
    ~CChildProcess();
    bool Start(const std::wstring& strProgram, const std::wstring& strArgs);
    // Takes over process dwPid to wait for it and read its exit code.
    bool Attach(DWORD dwPid);
    DWORD Pid() const { return _dwPid; }
    bool Wait(DWORD dwTimeoutMs) const;
    DWORD ExitCode() const;
    // The executable's full path; empty when the process cannot tell it.
    std::wstring ImagePath() const;

private:
    HANDLE _hProcess = nullptr;
    DWORD _dwPid = 0;
};

// Pictures of single windows, saved into one folder as NAME.png and named on stdout
// with what they show. An empty folder takes no pictures.
class CShooter {
public:
    explicit CShooter(const std::wstring& strFolder) : _strFolder(strFolder) {}
    // Waits dwPaintMs for the window to paint, then saves the screen area it covers.
    bool Shoot(HWND hWnd, const wchar_t* pszName, const std::wstring& strWhat, DWORD dwPaintMs = 700);

private:
    std::wstring _strFolder;
};
