/*
 * Answers questions about the running system. Each answer comes through a routine looked up at run
 * time, so releases that lack it still load the program. Lookups and the architecture answer are
 * cached in file-level globals for the life of the process. GetOsVersionCode asks ntdll first and
 * falls back to GetVersionExW through MapVersionInfo. SuspendFsRedirection consults IsNative64Bit
 * and keeps the saved redirection state that a later restore hands back; the test-seam globals are
 * checked before any system call.
 */
#include "util/SystemInfo.h"

#include <windows.h>

#include <atomic>

namespace {

typedef BOOL(WINAPI* PFN_IsWow64Process)(HANDLE, PBOOL);
typedef void(WINAPI* PFN_GetNativeSystemInfo)(LPSYSTEM_INFO);
typedef void(WINAPI* PFN_RtlGetNtVersionNumbers)(DWORD*, DWORD*, DWORD*);
typedef BOOL(WINAPI* PFN_Wow64DisableWow64FsRedirection)(PVOID*);
typedef BOOL(WINAPI* PFN_Wow64RevertWow64FsRedirection)(PVOID);

// Filled on first use and kept for the process; racing first uses store the same values.
PFN_RtlGetNtVersionNumbers g_pfnRtlGetNtVersionNumbers = nullptr;
// Set after the first lookup even when it fails, so a missing routine is not looked up again.
bool g_bNtVersionLookedUp = false;
HMODULE g_hKernel32 = nullptr;
PFN_Wow64DisableWow64FsRedirection g_pfnDisableRedirection = nullptr;
PFN_Wow64RevertWow64FsRedirection g_pfnRevertRedirection = nullptr;
// The processor architecture's answer, -1 until asked: under WOW64 the question costs
// a trip to the system, and path macros ask it for every entry of a configuration.
std::atomic<int> g_nNative64Bit{-1};
// State saved by the last suspension; suspensions do not nest.
PVOID g_pvSavedRedirection = nullptr;
// Redirection is off through SuspendFsRedirection now.
bool g_bRedirectionSuspended = false;

// Test seam.
bool g_bOverrideNot64 = false;
uint32_t g_u4OverrideVersionCode = 0;

// Turns the reported platform and version into a release code, telling servers from workstations
// where they share numbers. For example, 5.2 on a workstation gives OV_OS_WINXP and 6.1 on a
// server gives OV_OS_WIN2008; any unlisted pair gives OV_OS_UNKNOWN.
uint32_t MapVersionInfo(const OSVERSIONINFOEXW& osvi)
{
    const DWORD dwMajor = osvi.dwMajorVersion;
    const DWORD dwMinor = osvi.dwMinorVersion;
    const bool bWorkstation = osvi.wProductType == VER_NT_WORKSTATION;
    if (osvi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (dwMajor == 4 && dwMinor == 0)
            return OV_OS_WIN95;
        if (dwMajor == 4 && dwMinor == 10)
            return OV_OS_WIN98;
        return OV_OS_UNKNOWN;
    }
    if (osvi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return OV_OS_UNKNOWN;
    if (dwMajor == 4 && dwMinor == 0)
        return OV_OS_WINNT4;
    if (dwMajor == 5 && dwMinor == 0)
        return OV_OS_WIN2000;
    if (dwMajor == 5 && dwMinor == 1)
        return OV_OS_WINXP;
    if (dwMajor == 5 && dwMinor == 2)
        return bWorkstation ? OV_OS_WINXP : OV_OS_WIN2003;
    if (dwMajor == 6 && dwMinor == 0)
        return bWorkstation ? OV_OS_VISTA : OV_OS_WIN2008;
    if (dwMajor == 6 && dwMinor == 1)
        return bWorkstation ? OV_OS_WIN7 : OV_OS_WIN2008;
    if (dwMajor == 6 && dwMinor == 2)
        return OV_OS_WIN8;
    if (dwMajor == 6 && dwMinor == 3)
        return OV_OS_WIN81;
    if (dwMajor == 10 && dwMinor == 0)
        return OV_OS_WIN10;
    return OV_OS_UNKNOWN;
}

} // namespace

// Each call looks the routine up again; its result is not cached.
int IsWow64()
{
    if (g_bOverrideNot64)
        return 0;
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32");
    if (!hKernel32)
        return 0;
    PFN_IsWow64Process pfnIsWow64Process =
        reinterpret_cast<PFN_IsWow64Process>(GetProcAddress(hKernel32, "IsWow64Process"));
    if (!pfnIsWow64Process)
        return 0;
    BOOL bWow64 = FALSE;
    if (!pfnIsWow64Process(GetCurrentProcess(), &bWow64))
        return 0;
    return bWow64;
}

int IsNative64Bit()
{
    if (g_bOverrideNot64)
        return 0;
    // Relaxed order suffices, since racing first calls compute and store the same value.
    int nNative64Bit = g_nNative64Bit.load(std::memory_order_relaxed);
    if (nNative64Bit >= 0)
        return nNative64Bit;
    // A failed lookup caches 0 as well.
    nNative64Bit = 0;
    HMODULE hKernel32 = GetModuleHandleA("kernel32");
    PFN_GetNativeSystemInfo pfnGetNativeSystemInfo =
        hKernel32 ? reinterpret_cast<PFN_GetNativeSystemInfo>(GetProcAddress(hKernel32, "GetNativeSystemInfo"))
                  : nullptr;
    if (pfnGetNativeSystemInfo) {
        SYSTEM_INFO si = {};
        pfnGetNativeSystemInfo(&si);
        nNative64Bit = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                               si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
                           ? 1
                           : 0;
    }
    g_nNative64Bit.store(nNative64Bit, std::memory_order_relaxed);
    return nNative64Bit;
}

uint32_t GetNtVersionNumbers(uint32_t* pu4Major, uint32_t* pu4Minor, uint32_t* pu4Build)
{
    if (!g_bNtVersionLookedUp) {
        HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
        if (hNtdll)
            g_pfnRtlGetNtVersionNumbers = reinterpret_cast<PFN_RtlGetNtVersionNumbers>(
                GetProcAddress(hNtdll, "RtlGetNtVersionNumbers"));
        g_bNtVersionLookedUp = true;
    }
    // The outputs are left untouched on this path.
    if (!g_pfnRtlGetNtVersionNumbers)
        return 0xE0600007;
    DWORD dwMajor = 0, dwMinor = 0, dwBuild = 0;
    g_pfnRtlGetNtVersionNumbers(&dwMajor, &dwMinor, &dwBuild);
    if (pu4Major)
        *pu4Major = dwMajor;
    if (pu4Minor)
        *pu4Minor = dwMinor;
    // The high 16 bits carry flags (checked or free build).
    if (pu4Build)
        *pu4Build = dwBuild & 0xFFFF;
    return 0;
}

uint32_t GetOsVersionCode()
{
    if (g_u4OverrideVersionCode)
        return g_u4OverrideVersionCode;
    // GetVersionExW reports 6.2 on 8.1 and 10 to a program without a compatibility
    // manifest; the ntdll routine reports the true version.
    uint32_t u4Major = 0, u4Minor = 0;
    // Only 10.0, 6.3 and 6.2 are taken from ntdll. Older numbers fall through to GetVersionExW,
    // which also supplies the product type that splits servers from workstations.
    if (GetNtVersionNumbers(&u4Major, &u4Minor, nullptr) == 0) {
        if (u4Major == 10 && u4Minor == 0)
            return OV_OS_WIN10;
        if (u4Major == 6 && u4Minor == 3)
            return OV_OS_WIN81;
        if (u4Major == 6 && u4Minor == 2)
            return OV_OS_WIN8;
    }
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    // OSVERSIONINFOEXW starts with the fields of OSVERSIONINFOW, and the size set above asks for
    // the extended ones.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi)))
        return OV_OS_UNKNOWN;
    return MapVersionInfo(osvi);
}

void SuspendFsRedirection(bool bSuspend)
{
    if (!IsNative64Bit())
        return;
    if (!g_hKernel32)
        g_hKernel32 = GetModuleHandleW(L"kernel32");
    if (!g_hKernel32)
        return;
    // Both routines are looked up again on each call until both are found; one is never used
    // without the other.
    if (!g_pfnDisableRedirection || !g_pfnRevertRedirection) {
        g_pfnDisableRedirection = reinterpret_cast<PFN_Wow64DisableWow64FsRedirection>(
            GetProcAddress(g_hKernel32, "Wow64DisableWow64FsRedirection"));
        g_pfnRevertRedirection = reinterpret_cast<PFN_Wow64RevertWow64FsRedirection>(
            GetProcAddress(g_hKernel32, "Wow64RevertWow64FsRedirection"));
    }
    if (!g_pfnDisableRedirection || !g_pfnRevertRedirection)
        return;
    if (bSuspend) {
        // The flag changes only when the call succeeds, so a failed suspension leaves
        // IsFsRedirectionSuspended false.
        if (g_pfnDisableRedirection(&g_pvSavedRedirection))
            g_bRedirectionSuspended = true;
    } else if (g_pfnRevertRedirection(g_pvSavedRedirection)) {
        // The restore passes the state saved by the most recent suspension; a failed restore
        // leaves the flag set.
        g_bRedirectionSuspended = false;
    }
}

bool IsFsRedirectionSuspended()
{
    return g_bRedirectionSuspended;
}

void SetSystemInfoOverride(bool bNot64, uint32_t u4VersionCode)
{
    // A zero version code means no override, because GetOsVersionCode tests it for non-zero.
    g_bOverrideNot64 = bNot64;
    g_u4OverrideVersionCode = u4VersionCode;
}

void ResetSystemInfoOverride()
{
    SetSystemInfoOverride(false, 0);
}
