// File trees for the install bench: the plain copy that bounds every installer, the
// check that an installer put every payload file in place, and removal.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bench/BenchClock.h"


// Files below strRoot as paths relative to it ("d000\f00000.bin"), sorted.
std::vector<std::wstring> ListFiles(const std::wstring& strRoot);

// Total size in bytes of the files listed.
uint64_t TotalSize(const std::wstring& strRoot, const std::vector<std::wstring>& files);

// Copies every listed file with CopyFileW, creating folders as they are met: the
// cost of writing each byte once. False at the first failure.
bool CopyTree(const std::wstring& strFrom, const std::wstring& strTo, const std::vector<std::wstring>& files);

// How many of the listed files are missing below strInstalled or differ from the
// payload's bytes (every nCompareEvery-th file is compared byte for byte, the others
// by size).
int CountMismatches(const std::wstring& strPayload, const std::wstring& strInstalled,
                    const std::vector<std::wstring>& files, int nCompareEvery);

// Removes a folder with everything below it; a link to a folder is not entered.
void RemoveTree(const std::wstring& strPath);

bool PathExists(const std::wstring& strPath);

// What a folder takes on disk: its files, their bytes, and those bytes with each file
// rounded up to whole clusters of the volume (what the disk gives away for them).
struct Footprint {
    uint64_t u8Files = 0;
    uint64_t u8Bytes = 0;
    uint64_t u8OnDisk = 0;
    void Add(const Footprint& other)
    {
        u8Files += other.u8Files;
        u8Bytes += other.u8Bytes;
        u8OnDisk += other.u8OnDisk;
    }
};
// Of every file below strPath, or of strPath itself when it is a file; nothing when absent.
Footprint FootprintOf(const std::wstring& strPath);
