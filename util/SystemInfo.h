// System facts: WOW64, the native architecture, the Windows release, and WOW64
// file-system redirection. Routines that older releases lack are looked up at run time.
#pragma once

#include <stdint.h>

// Windows release codes of GetOsVersionCode. Compare as unsigned: within the NT line a
// larger code is a newer release, and the unknown code counts as newer than all.
enum : uint32_t {
    OV_OS_WIN95 = 0x95,
    OV_OS_WIN98 = 0x98,
    OV_OS_WINNT4 = 0x104,
    OV_OS_WIN2000 = 0x120,
    OV_OS_WINXP = 0x121,
    OV_OS_WIN2003 = 0x123,
    OV_OS_VISTA = 0x225,
    OV_OS_WIN2008 = 0x228,
    OV_OS_WIN7 = 0x229,
    OV_OS_WIN8 = 0x408,
    OV_OS_WIN81 = 0x603,
    OV_OS_WIN10 = 0x1000,
    OV_OS_UNKNOWN = 0xFFFFFFFF,
};

// Nonzero when this is a 32-bit process on 64-bit Windows; 0 when not, when the query
// fails, or when the system lacks IsWow64Process.
int IsWow64();
// 1 when the processor architecture of the system is AMD64 or IA64, else 0
// (also when the system lacks GetNativeSystemInfo).
int IsNative64Bit();
// The true version numbers of the system (the build without its flag bits); each
// output is optional. 0, or 0xE0600007 when RtlGetNtVersionNumbers is not available.
uint32_t GetNtVersionNumbers(uint32_t* pu4Major, uint32_t* pu4Minor, uint32_t* pu4Build);
// The release code of the table above.
uint32_t GetOsVersionCode();
// true turns WOW64 file-system redirection off for the calling thread, false turns it
// back on. Does nothing on 32-bit Windows. Suspensions do not nest: the saved state is
// one process-wide value, so suspend and restore on the same thread, one thread at a time.
void SuspendFsRedirection(bool bSuspend);
// True while redirection is off through SuspendFsRedirection, so that a step which must
// run with it on (shell and COM calls load system libraries) can turn it on and off again.
bool IsFsRedirectionSuspended();

// Test seam: the answers of this module as another system would give them.
// bNot64 makes IsWow64 and IsNative64Bit answer 0 (so redirection is left alone);
// a non-zero u4VersionCode is returned by GetOsVersionCode. ResetSystemInfoOverride
// returns to the real answers.
void SetSystemInfoOverride(bool bNot64, uint32_t u4VersionCode);
void ResetSystemInfoOverride();
