// The campaign: for each reader, N cases read by worker processes of this program.
// A worker that crashes or stops making progress is ended; the case is counted,
// its input saved, and a new worker carries on with the next case.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bench/fuzz/FuzzReaders.h"

struct FuzzOptions {
    uint32_t u4Cases = 100000;        // per reader
    uint64_t u8Seed = 1;
    std::vector<const FuzzReader*> readers;
    uint32_t u4Jobs = 1;              // readers worked on at once
    DWORD dwHangMs = 10000;           // a case taking longer counts as a hang
    uint32_t u4MaxFailures = 100;     // crashes and hangs after which a reader is given up
    std::wstring strCrashDir;
    std::wstring strWorkRoot;
};

// Prints the figures of every reader; 0 when no case crashed or hung and every
// reader ran to its last case, 1 otherwise.
int RunFuzzCampaign(const FuzzOptions& options);
