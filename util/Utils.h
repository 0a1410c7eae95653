// File, folder and version utilities: how files in use are removed (moved aside on
// their own volume and deleted at the next restart), how folders are emptied, tested
// and created, and how file and product versions are read and compared.
#pragma once

#include <windows.h>
#include <stdint.h>

// ---- Files and folders ----

// Moves an existing file aside on its own volume (a "_@" temporary name in the Windows
// TEMP folder when the path starts with the same drive letter, compared case-sensitively,
// else in the root of the path's drive, or of the executable's drive when the path has
// no drive letter) and schedules it for deletion at the next restart. Works for a file
// that is loaded or running; its path is free at once. Nonzero on success.
int DelayDeleteFile(const wchar_t* pszPath);
// Deletes the files directly inside a folder (trailing backslash optional), moving those
// in use aside with DelayDeleteFile, then removes the folder or schedules it for deletion
// at the next restart. Sub-folders are not entered: they stay, and so does the folder.
// A path that is not a folder is only scheduled for deletion at the next restart.
// Returns the number of files left to the restart.
int DeleteFolderFiles(const wchar_t* pszPath);
// Deletes "Thumbs.db" and "desktop.ini" directly inside a folder given without a
// trailing backslash; one refused with access denied goes to DelayDeleteFile.
void DeleteShellCacheFiles(const wchar_t* pszPath);
// Nonzero when the path exists and is a folder.
int IsDirectory(const wchar_t* pszPath);
// Waits until nothing exists at the path any more (a deleted file or folder that
// another handle still held goes when that handle closes), at most dwMaxMs. True when
// it is gone.
bool WaitUntilGone(const wchar_t* pszPath, DWORD dwMaxMs);
// 1 when no file exists anywhere in the tree of a folder path ending with a backslash
// (also when the folder does not exist), else 0. Logs the walk. Junctions and symbolic
// links inside the tree are not entered and count as files.
int IsEmptyDirectory(const wchar_t* pszPath);
// Writes the tree of a folder path ending with a backslash to the trace log; links are
// listed as entries, not entered.
void FindFiles(const wchar_t* pszPath);
// Creates every level of a folder path. 1 when every level exists afterwards, else 0.
int CreateDirectoryPath(const wchar_t* pszPath);
// Creates the folders above a file path (or of a folder path without any '.').
// 1 when every level exists afterwards, else 0.
int CreateParentDirectories(const wchar_t* pszPath);

// ---- Versions ----

struct VersionNumber {
    uint32_t _u4Major;
    uint32_t _u4Minor;
    uint32_t _u4Build;
    uint32_t _u4Revision;
};

// Reads "a.b.c.d" ('.' or ',' as separators, decimal digits only, one to four
// separators, text after a fourth ignored, missing fields 0, values capped at
// 2147483647). 1 on success; 0 on failure, and the record is then not touched, so
// callers zero it first and an unreadable version compares as 0.0.0.0.
int ParseVersion(const wchar_t* pszVersion, VersionNumber* pVersion);
// 1 when a is greater, -1 when a is smaller, 0 when equal (field by field).
int CompareVersion(const VersionNumber& a, const VersionNumber& b);
// The FileVersion string of the file's first translation, normalised to dotted digits
// ("6, 1, 7601, 17514" gives "6.1.7601.17514"; a trailing description is dropped; at
// most 63 characters). *pu4Capacity counts characters: with a null buffer it receives
// the length plus one; otherwise the capacity must exceed the length. 1 on success.
int GetFileVersion(const wchar_t* pszPath, wchar_t* pszVersion, uint32_t* pu4Capacity);
// The installed product's "DisplayVersion" from its uninstall entry (HKLM, the registry
// view of this process). Returns 1 with *pbInstalled 0 when the entry does not exist.
// *pu4Capacity counts characters (terminator included) when a buffer is given; with a
// null buffer it receives the value's size in bytes as stored, which is never less than
// the characters needed. Too small a buffer: 0 with last error ERROR_BUFFER_OVERFLOW.
int GetCurrentVersion(const wchar_t* pszProductcode, wchar_t* pszVersion, uint32_t* pu4Capacity,
                      int* pbInstalled);
