// The regsvr32 command line of a component, apart from running it, so that the engine
// and the inspector's plan name the same tool and arguments.
#pragma once

#include <stdint.h>

#include <string>

enum RegisterCommandResult {
    RegisterCommandReady,
    RegisterCommandNoTool,       // a 64-bit component on 32-bit Windows
    RegisterCommandNotFullPath,  // the component's path names no folder
    RegisterCommandTooLong,      // its folder or the command line would have to be cut
};

struct CRegisterCommand {
    std::wstring strTool;         // the regsvr32 started, also given as the application name
    std::wstring strCommandLine;  // tool, " /u " when unregistering, " /s " and the quoted path
    std::wstring strFolder;       // the component's folder, with its backslash: the tool starts there
};

// The command for a component (nRegister 1 registers, 0 unregisters) on a system
// described by bWow64 and its Windows folder. Only RegisterCommandReady fills it.
RegisterCommandResult BuildRegisterCommand(const wchar_t* pszPath, bool is64Bit, int32_t nRegister, bool bWow64,
                                           const wchar_t* pszWindowsDir, CRegisterCommand& command);
// The same on this system.
RegisterCommandResult GetRegisterCommand(const wchar_t* pszPath, bool is64Bit, int32_t nRegister,
                                         CRegisterCommand& command);
