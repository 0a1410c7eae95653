/*
 * Routes every trace message to one process-wide logger, which OvLogStartup builds on the first
 * hold and OvLogShutdown deletes when the last hold is given back. A spin lock on g_nStartupLock
 * guards the hold count, the building and the deletion. The mode word and ring names set
 * beforehand are read only when the logger is built. OvLogWrite formats into a stack buffer and
 * writes through the logger pointer without taking the lock.
 */
#include "log/OvLog.h"

#include <stdarg.h>
#include <stdio.h>

#include <new>

#include <windows.h>

#include "log/KernelObject.h"
#include "log/WinLogger.h"

namespace {

// Constant-initialised: the application object takes its hold during static construction.
int32_t g_nConfigBlock = OV_LOG_MODE_RING;
const char* g_pszRingMutexName = nullptr;
const char* g_pszRingName = nullptr;

ILogger* volatile g_pLogger = nullptr;
uint32_t g_u4StartupCount = 0;
volatile LONG g_nStartupLock = 0;

// Spins, sleeping 10 ms between tries, until it swaps the lock word from 0 to 1. It is not
// reentrant: a thread that already holds the lock and calls this again waits forever.
void LockStartup()
{
    while (InterlockedCompareExchange(&g_nStartupLock, 1, 0) != 0)
        Sleep(10);
}

void UnlockStartup()
{
    InterlockedCompareExchange(&g_nStartupLock, 0, 1);
}

} // namespace

void OvLogWrite(int32_t level, const char* pszSourceFile, int32_t line, const char* pszFormat, ...)
{
    if (!pszFormat)
        return;
    char szMessage[OV_TRACE_MESSAGE_CHARS + 1];
    va_list args;
    va_start(args, pszFormat);
    // The C runtime's formatter: %S takes a wide string. Output past 4096 characters is cut.
    const int nLength = _vsnprintf(szMessage, OV_TRACE_MESSAGE_CHARS, pszFormat, args);
    va_end(args);
    // A negative result or output that fills all 4096 characters leaves no terminator from
    // _vsnprintf, so the spare 4097th byte ends the string.
    if (nLength < 0 || nLength >= static_cast<int>(OV_TRACE_MESSAGE_CHARS))
        szMessage[OV_TRACE_MESSAGE_CHARS] = '\0';
    else
        szMessage[nLength] = '\0';
    // Read once into a local, so the check and the call use the same pointer.
    ILogger* pLogger = g_pLogger;
    if (!pLogger)
        return;
    pLogger->Write(level, pszSourceFile, line, szMessage);
}

int32_t OvLogStartup()
{
    LockStartup();
    // Only the first hold builds the logger; later holds only raise the count.
    if (g_u4StartupCount == 0) {
        GetNamespaceRecord(nullptr);
        // Published only once built: what the ring's opening logs is dropped.
        ILogger* pLogger = new (std::nothrow) CWinLogger(&g_nConfigBlock, g_pszRingMutexName, g_pszRingName);
        g_pLogger = pLogger;
    }
    ++g_u4StartupCount;
    UnlockStartup();
    return 0;
}

int32_t OvLogShutdown()
{
    LockStartup();
    if (g_u4StartupCount == 0) {
        UnlockStartup();
        return -1;
    }
    // The pointer is cleared before the delete, so a write that starts after this finds no logger
    // and drops its message.
    if (--g_u4StartupCount == 0) {
        ILogger* pLogger = g_pLogger;
        g_pLogger = nullptr;
        delete pLogger;
        CloseNamespace();
    }
    UnlockStartup();
    return 0;
}

void OvLogSetMode(int32_t nMode)
{
    g_nConfigBlock = nMode;
}

void OvLogSetRingNames(const char* pszMutexName, const char* pszRingName)
{
    g_pszRingMutexName = pszMutexName;
    g_pszRingName = pszRingName;
}
