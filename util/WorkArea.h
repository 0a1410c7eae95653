// The work area: the folder where a run keeps its working directory
// ("OvManagerPackage_" + 8 hex digits) and the uninstaller copy ("Uinstallation_" +
// 8 hex digits + ".exe"), the safe removal of a working directory, and the sweep of
// what killed runs left there.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Which file a handle stands for: the volume and the file index of the volume.
struct FileIdentity {
    DWORD dwVolume = 0;
    DWORD dwIndexHigh = 0;
    DWORD dwIndexLow = 0;
    bool bKnown = false;
};
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The Windows directory's "Temp" folder, for an elevated run. Only administrators and
// SYSTEM may delete or rename its children; ordinary users can only create there, so
// what an elevated run puts there cannot be swapped by the user's other programs.
// Created with the admin-only descriptor when missing; false (logged) when it cannot be
// made or is a reparse point. No trailing backslash.
bool GetProtectedWorkArea(std::wstring& strArea);

// "OvManagerPackage_" followed by exactly eight hexadecimal digits.
bool IsWorkingDirectoryName(const wchar_t* pszName);
// "Uinstallation_" followed by exactly eight hexadecimal digits and ".exe" (prefix and
// extension in any letter case).
bool IsUninstallerCopyName(const wchar_t* pszName);

// Opens a directory itself, never what a link there points at. INVALID_HANDLE_VALUE on
// failure, with the last error of CreateFileW.
HANDLE OpenDirectoryItself(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare);
// The identity of an open file and whether it is a reparse point. False on failure.
bool ReadIdentity(HANDLE hFile, FileIdentity& identity, bool& bReparsePoint);

enum WorkDirRemoval {
    WorkDirRemoved,    // gone, or left to the restart for what is in use inside
    WorkDirMissing,    // nothing of that name
    WorkDirHeld,       // another handle keeps it (a live run): nothing removed
    WorkDirRefused,    // a reparse point, or not the expected directory: nothing removed
};
// Removes a working directory and everything in it. The top is opened with DELETE
// access and without following a link; a reparse point, a directory other than
// *pExpected (when given), or one that some other handle holds without delete sharing
// is left alone. Every level is held open while it is emptied and removed through its
// handle, and every entry is opened without following a link: a link inside is removed
// itself, never entered, even one swapped in meanwhile. What is in use inside is deleted
// at the next restart, and the directory with it.
WorkDirRemoval RemoveWorkingDirectory(const wchar_t* pszPath, const FileIdentity* pExpected);

// Removes what earlier runs of ours left directly in the work area: working directories
// (real directories only) that no live run holds open, and uninstaller copies that can
// be deleted (a running copy cannot, and one being made is held open). Names that are
// not ours exactly are never touched. Logs each item removed; returns their number.
int SweepWorkArea(const wchar_t* pszArea);

// Moves a file that cannot be deleted because it runs (the installed uninstaller, whose
// quiet run waits for its copy) into the work area under an uninstaller copy's name.
// From there this process's self-deletion removes it once it has ended, and failing
// that the next start-up sweep; nothing is scheduled for the restart. False when it
// could not be moved (no work area, another volume); the file then stays where it was.
bool ParkInWorkArea(const wchar_t* pszPath);
// The files this process parked, in order.
std::vector<std::wstring> ParkedFiles();
