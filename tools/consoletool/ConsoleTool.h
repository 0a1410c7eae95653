// The command layer that the console tools (vantor-inspect, demo-driver) share: a
// registry of commands that register themselves from their own source files, the
// usage text made from it, and UTF-8 output helpers.
#pragma once

#include <string>
#include <vector>

struct ConsoleCommand {
    const wchar_t* pszName;
    const wchar_t* pszUsage;  // arguments after the name, and what the command does
    int (*pfnRun)(const std::vector<std::wstring>& args);  // exit code
};

// One per program, made at the start of wmain. Commands register before that, during
// static initialisation, so the registry does not belong to the object.
class CConsoleTool {
public:
    // pszName begins the usage lines and Fail's messages; pszOptions stands between the
    // name and "COMMAND" on the usage line, and pszOptionsHelp follows that line (both
    // may be empty). Sets stdout and stderr to plain "\n" line ends.
    CConsoleTool(const wchar_t* pszName, const wchar_t* pszOptions = L"", const wchar_t* pszOptionsHelp = L"");

    static bool Register(const ConsoleCommand& command);

    // Runs the command argv[0] with the arguments after it. No command, or one that is
    // not registered, prints the usage on stderr and returns 2.
    int Run(int argc, wchar_t** argv) const;
    // The usage line, the options' help and every command sorted by name, on stderr.
    void Usage() const;

private:
    std::wstring _strName;
    std::wstring _strOptions;
    std::wstring _strOptionsHelp;
};

// UTF-8 text on stdout / stderr; no line end is added.
void Out(const std::wstring& strText);
void Err(const std::wstring& strText);
// "TOOL: message" on stderr; returns 1.
int Fail(const std::wstring& strMessage);
