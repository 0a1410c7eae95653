// System DLLs that are not on the loader's KnownDLLs list.
//
// Setup.exe is usually started elevated from a downloads folder, where anything may
// lie beside it, and Windows looks in the program's own folder first for every DLL it
// loads by name that is not a KnownDLL: the static imports before the program's first
// line runs, LoadLibrary with a bare name later. So the program imports statically only
// KnownDLLs (and the common controls, which its manifest names), and
// - version.dll and psapi.dll are loaded on first use by their full path in the system
//   folder and called through the SystemDll functions below;
// - msimg32.dll is not used: gdi32 exports the same drawing (GdiAlphaBlend,
//   GdiTransparentBlt, GdiGradientFill); it and uxtheme.dll are loaded by full path only
//   ahead of comctl32, whose own imports would otherwise look for them by name;
// - every other library that loads later by name is searched for in the system folder
//   only, once NarrowDllSearch has run (on systems with SetDefaultDllDirectories; older
//   ones still look beside the program, but no longer in the current directory).
// - comctl32.dll is not imported either: its start-up code would run before the entry
//   point narrows the search, and under Wine it loads uxtheme.dll by name from there. It
//   is loaded by name on first use, after NarrowDllSearch, so that the manifest's
//   activation context still gives version 6 (a full path would give the system
//   folder's version 5).
// Adding a library to the installer's link list needs it to be a KnownDLL on every
// Windows release the manifest names; tests/planting checks Setup.exe's import table.
#pragma once

#include <windows.h>
// <psapi.h> renames its functions to kernel32's K32 ones on newer targets; seen here,
// the rename applies alike to the declarations below and to every caller.
#include <psapi.h>
#include <commctrl.h>

// Narrows the search for DLLs that are loaded by name: only the system folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32, where the system has it),
// and never the current directory (SetDllDirectoryW with an empty string). Setup.exe
// calls it from its entry point, before the C runtime starts: it uses kernel32 alone
// and keeps its outcome for LogDllSearchOutcome instead of writing to the trace log.
void NarrowDllSearch();
// Writes what NarrowDllSearch met to the trace log (failures as errors, a system
// without SetDefaultDllDirectories as a warning); nothing when all went well or when
// NarrowDllSearch has not run in this process.
void LogDllSearchOutcome();

// Loads pszName from the folder of this process's own system DLLs by full path: the
// 32-bit system folder (SysWOW64) under WOW64, else the system folder. The full 32-bit
// path also holds while a thread has WOW64 file-system redirection suspended. Returns
// null and logs on failure.
HMODULE LoadSystemLibrary(const wchar_t* pszName);

// The system DLLs' functions with their own signatures. The library is loaded once, on
// the first call of any of its functions; when it or the function cannot be found, the
// call fails (0 or FALSE) with ERROR_PROC_NOT_FOUND as the last error.
namespace SystemDll {
// version.dll
DWORD GetFileVersionInfoSizeW(LPCWSTR pszPath, LPDWORD pdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR pszPath, DWORD dwHandle, DWORD cbData, LPVOID pData);
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR pszSubBlock, LPVOID* ppBuffer, PUINT puLength);
// psapi.dll (Vista lacks the K32 functions in kernel32)
BOOL EnumProcesses(DWORD* pdwProcessIds, DWORD cb, DWORD* pcbNeeded);
BOOL EnumProcessModules(HANDLE hProcess, HMODULE* phModules, DWORD cb, LPDWORD pcbNeeded);
DWORD GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR pszFileName, DWORD nSize);
// comctl32.dll (by name, see above)
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* pInit);
}  // namespace SystemDll
