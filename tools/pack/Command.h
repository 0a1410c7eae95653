// Subcommands of vantor-pack register themselves here, one source file each.
#pragma once

#include <string>
#include <vector>

struct PackCommand {
    const char* pszName;
    const char* pszUsage;  // arguments after the name
    int (*pfnRun)(const std::vector<std::string>& args);  // exit code
};

bool RegisterPackCommand(const PackCommand& command);
const std::vector<PackCommand>& PackCommands();

// A one-line error on stderr, prefixed with the tool's name; returns 1 for "return Fail(...)".
int Fail(const std::string& strMessage);
