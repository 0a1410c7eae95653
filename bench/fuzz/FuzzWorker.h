// The worker process: reads cases [first, end) of one reader, each written to the
// reader's work file and read the way the installer reads it, and reports through
// the shared progress block. A crash ends the process with the exception's code.
#pragma once

#include <stdint.h>

#include <string>

#include "bench/fuzz/FuzzReaders.h"

// Folders under the campaign's work folder.
std::wstring FuzzSeedDir(const std::wstring& strWorkRoot);
std::wstring FuzzReaderDir(const std::wstring& strWorkRoot, const FuzzReader& reader);
// Deletes the files directly in one of these folders, then the folder.
void RemoveFuzzFolder(const std::wstring& strDir);

// Returns 0 when every case was read; 2 when the worker could not start.
int RunFuzzWorker(const FuzzReader& reader, uint64_t u8Seed, uint32_t u4First, uint32_t u4End,
                  const std::wstring& strProgressName, const std::wstring& strWorkRoot);

// Reads one saved input in this process: prints accepted or refused. For looking
// at a crash input under a debugger.
int ReplayFuzzCase(const FuzzReader& reader, const std::wstring& strInput, const std::wstring& strWorkRoot);

// Writes case u4Index of the campaign with seed u8Seed to strOutput, as a worker makes it.
int WriteFuzzCase(const FuzzReader& reader, uint64_t u8Seed, uint32_t u4Index, const std::wstring& strOutput,
                  const std::wstring& strWorkRoot);
