// The rule by which ExtractFile treats a destination, apart from doing it: whether an
// installed file stays, is replaced, or is parked and deleted at the next restart.
// ExtractFile decides with these functions, and so does the inspector's plan, which
// only looks at the destination.
#pragma once

#include <windows.h>
#include <stdint.h>

// What becomes of one destination.
enum FileAction {
    FileActionCreate,            // nothing there yet: the entry is written
    FileActionReplace,           // parked under a ToDelete name, deleted, and replaced
    FileActionKeepNewer,         // DLL, EXE or OCX of a newer installed version: it stays
    FileActionKeepEqual,         // the same version and equalVersionNoCopy: it stays
    FileActionReplaceAtRestart,  // in use: parked and replaced now, the parked file deleted at restart
    FileActionFailHeld,          // cannot be parked: the entry fails and the file stays as it was
};

// The destination as the steps of ExtractFile meet it.
enum DestinationState {
    DestinationMissing,
    DestinationFree,    // can be renamed and deleted
    DestinationLoaded,  // a running program or a loaded library: renamed, but deleting it is refused
    DestinationHeld,    // open elsewhere without delete sharing: even the rename is refused
};

// What happens to the parked old file after its deletion was tried.
enum ParkedOutcome {
    ParkedDeleted,
    ParkedDeleteAtRestart,  // in use: handed to DelayDeleteFile, a restart finishes the job
    ParkedLeft,             // refused for another reason: it stays beside the destination
};

// DLL, EXE and OCX entries, on the last three characters of the entry path without
// regard to case (no dot needed): only they are under the version rule.
bool IsVersionedKind(const wchar_t* pszEntryPath);

// The version rule for an existing destination of a versioned kind. The version texts
// are null when they could not be read; then the file is replaced. A text that is no
// version compares as 0.0.0.0. FileActionKeepNewer, FileActionKeepEqual or
// FileActionReplace.
FileAction DecideVersionRule(const wchar_t* pszPackagedVersion, const wchar_t* pszInstalledVersion,
                             int32_t bEqualVersionNoCopy);

// The parked file's fate from the result of its deletion and the error it gave.
ParkedOutcome DecideParkedFile(BOOL bDeleted, DWORD dwError);

// The whole rule for one entry: its path in the package, both version texts (null when
// not read), the entry's switch, and the destination's state. ExtractFile asks with
// DestinationMissing or DestinationFree and meets the other states as the errors of
// its rename and deletion; the plan asks with the state it found.
FileAction DecideFileAction(const wchar_t* pszEntryPath, const wchar_t* pszPackagedVersion,
                            const wchar_t* pszInstalledVersion, int32_t bEqualVersionNoCopy, DestinationState state);

// The names ExtractFile gives its own files beside a destination, which a run killed
// midway leaves behind: the entry's temporary copy, "%08x%08x.ovf" (exactly 16 lower-case
// hex digits), and a parked old file, "ToDelete_<n>.ovf" (decimal digits). A bare file
// name, compared as written; nothing else counts, whatever its extension.
bool IsExtractLeftoverName(const wchar_t* pszName);
