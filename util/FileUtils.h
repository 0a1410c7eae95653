// Directories and files created with the installer's own security descriptor: the
// working directory and the package file, which the elevated installer later deploys
// from, so that no other account can change them.
#pragma once

#include <windows.h>

namespace FileUtils {

// Fills a caller-provided descriptor block (SECURITY_DESCRIPTOR_MIN_LENGTH bytes) with
// a protected access list giving full access to Administrators and SYSTEM only,
// inherited by everything created inside. On success the list is allocated from the
// process heap and stays attached to the block until FreeSD. Logs its failures.
bool BuildSD(PSECURITY_DESCRIPTOR pSD);
// Releases the access list that BuildSD attached to a descriptor block.
void FreeSD(PSECURITY_DESCRIPTOR pSD);

// CreateDirectoryW. Null attributes apply the descriptor of BuildSD; when that cannot
// be built the directory gets the default security it inherits, never an open one.
// Given attributes are used as they are.
BOOL CreateDirectory_SD(const wchar_t* pszPath, LPSECURITY_ATTRIBUTES pAttributes);
// CreateFileW with the same treatment of null attributes; returns its handle
// (INVALID_HANDLE_VALUE on failure).
HANDLE CreateFile_SD(const wchar_t* pszPath, DWORD u4DesiredAccess, DWORD u4ShareMode,
                     LPSECURITY_ATTRIBUTES pAttributes, DWORD u4CreationDisposition, DWORD u4FlagsAndAttributes,
                     HANDLE hTemplateFile);

}  // namespace FileUtils
