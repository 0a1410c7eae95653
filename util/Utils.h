// File and directory utilities: the system's policy for creating folders along a
// path and for removing files and folders now or at the next restart.
#pragma once

#include <windows.h>

// Creates every level of a folder path. 1 when every level exists afterwards, else 0.
int CreateDirectoryPath(const wchar_t* pszPath);
// Creates the folders above a file path (or of a folder path without any '.').
// 1 when every level exists afterwards, else 0.
int CreateParentDirectories(const wchar_t* pszPath);
