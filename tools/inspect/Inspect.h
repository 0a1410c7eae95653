// Subcommands of vantor-inspect register themselves here, one source file each.
// The tool is built from the installer's own modules, so it shows what the
// installer sees. Output is UTF-8.
#pragma once

#include <string>
#include <vector>

struct InspectCommand {
    const wchar_t* pszName;
    const wchar_t* pszUsage;
    int (*pfnRun)(const std::vector<std::wstring>& args);  // exit code
};

bool RegisterInspectCommand(const InspectCommand& command);

// Writes text as UTF-8 to stdout / stderr (a line end is not added).
void Out(const std::wstring& strText);
void Err(const std::wstring& strText);
// "vantor-inspect: message" on stderr; returns 1.
int Fail(const std::wstring& strMessage);
