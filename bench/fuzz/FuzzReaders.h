// The installer's readers of outside data, each wrapped as "read this file the way
// the installer does": true when the reader accepted the input, false when it
// refused it. A crash or a hang ends the worker process that runs the case.
#pragma once

#include <string>
#include <vector>

#include "bench/fuzz/Mutator.h"

struct FuzzReader {
    const char* pszName;
    // The name the input is read under (the language file's name is signed).
    const wchar_t* pszFileName;
    FuzzFormat format;
    bool (*pfnMakeSeeds)(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);
    // strWorkDir is the reader's own folder, for anything the reader writes.
    bool (*pfnRead)(const std::wstring& strWorkDir, const std::wstring& strPath);
};

// package, config, lang, png, log: in this order.
const std::vector<FuzzReader>& FuzzReaders();
// Null for an unknown name.
const FuzzReader* FindFuzzReader(const std::string& strName);
