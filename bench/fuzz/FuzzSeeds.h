// The valid inputs the campaign damages, one set per reader. Most are made here by
// code; the log file and the signed language file come from files that the
// campaign puts into its seed folder first (PrepareSeedFiles).
#pragma once

#include <string>
#include <vector>

#include "bench/fuzz/Mutator.h"

// Name of the signed language file: its name is part of its signature, so the
// seed is signed under it and every case is read under it.
#define FUZZ_LANG_FILE_NAME L"InstallConfig_EN.ini"
// Folder beside the program where the build puts the signed language file.
#define FUZZ_BUILD_SEED_DIR L"fuzz-seeds"

// Fills strSeedDir with the seeds that cannot be made by code in every process:
// a log file written by the logger's file sink, and the language file that the
// build signed with the key this program checks against. Prints what failed.
bool PrepareSeedFiles(const std::wstring& strSeedDir);

bool MakePackageSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);
bool MakeConfigSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);
bool MakeLangSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);
bool MakePngSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);
bool MakeLogSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds);

// Sets every chunk's CRC of a PNG file to match its type and data, as far as the
// chunks can be walked.
void RepairPngCrcs(std::string& data);

// Whole-file helpers of the campaign.
bool ReadFileBytes(const std::wstring& strPath, std::string& data);
bool WriteFileBytes(const std::wstring& strPath, const std::string& data);
