// What a worker tells the campaign, in a small shared memory block: where it is,
// what it has counted, and, when it dies, why.
#pragma once

#include <windows.h>

// Exit code of a worker ended by an uncaught C++ exception (a failed allocation, say).
const DWORD FUZZ_CXX_EXCEPTION = 0xE0F0C001;

struct FuzzProgress {
    volatile LONG nInFlight;       // the case being read; -1 until the first one starts
    volatile LONG nNext;           // the first case not yet done
    volatile LONG nRefused;        // counts over every worker of the reader
    volatile LONG nAccepted;
    volatile LONG nSeedsRefused;   // undamaged seeds the reader refused: the campaign would test little
    volatile LONG bFinished;       // the worker reached its last case
    volatile LONG nExceptionCode;     // set by a worker that crashes
    volatile ULONG u4ExceptionAddress;
    volatile ULONG u4ProgramBase;     // where the worker's program was loaded
    char szWhat[120];              // an uncaught C++ exception's text
};
