// The rules of the file deployment apart from their doing, which the engine and the
// inspector's plan share, and the test seam of the registration call.
#pragma once

#include <stdint.h>

#include "package/ExtractRule.h"
#include "util/Utils.h"

typedef int32_t (*PFN_REGISTER_FILE)(const wchar_t* pszPath, bool is64Bit, int32_t nRegister);

// Test seam: the registration call that DeployFile makes, so that tests decide whether
// regsvr32 "could be started" without running it. Null returns to RegisterFile.
void SetRegisterFileOverride(PFN_REGISTER_FILE pfnRegisterFile);

// Whether a destination is a full path on a drive: a letter, a colon and a backslash.
// Anything else (a relative path, an unexpanded macro, a path from the current drive's
// root, a UNC or device path) is refused, since it would land relative to the current
// directory or somewhere the product was not meant to go.
bool IsFullDestination(const wchar_t* pszDest);

// A 64-bit entry on 32-bit Windows is skipped, in both directions, as a success.
bool IsSkippedEntry(bool is64Bit, bool bNative64Bit);

// What CopyFile does with the uninstaller's destination.
enum CopyAction {
    CopyActionCreate,            // nothing there yet
    CopyActionReplace,           // deleted and copied anew
    CopyActionCloseAndReplace,   // a running executable: its processes are closed, then replaced
    CopyActionKeepNewer,         // DLL, EXE or OCX of a newer installed version: nothing is copied
    CopyActionReplaceAtRestart,  // in use: moved aside and deleted at restart, the copy made now
    CopyActionFailHeld,          // held open without delete sharing: neither deleted nor moved, the copy fails
};

// Whether CopyFile compares versions: the destination's last three characters (the
// whole text when shorter), upper-cased, are DLL, EXE or OCX.
bool HasVersionRule(const wchar_t* pszDest);
// Whether a destination replaced while in use asks for a restart: an old uninstaller
// or C++ runtime left until then does the product no harm.
bool CopyInUseNeedsRestart(const wchar_t* pszDest);
// The rule of CopyFile for a destination in the given state; the versions are null
// when they were not read or one of them could not be. A holder that refuses delete
// sharing is taken to refuse writing too, so the final copy fails.
CopyAction DecideCopyAction(const wchar_t* pszDest, const VersionNumber* pSourceVersion,
                            const VersionNumber* pDestVersion, DestinationState state);
