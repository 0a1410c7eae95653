// The uninstall entry that SetRegistry writes at installation, listed apart from the
// writing, so that the engine and the inspector's plan name the same key and values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct CRegistryValue {
    std::wstring strName;
    DWORD dwType;          // REG_SZ or REG_DWORD
    std::wstring strText;  // REG_SZ data, written with its terminator
    DWORD dwData;          // REG_DWORD data
};

struct CUninstallEntry {
    std::wstring strCode;    // IDS_PRODUCT_CODE as read
    std::wstring strTarget;  // IDS_SHORT_CUT_TARGET_PATH_UNINSTALL as read
    std::wstring strKey;     // under HKEY_LOCAL_MACHINE, in the registry view of a 32-bit process
    std::vector<CRegistryValue> values;  // in the order they are written
};

enum UninstallEntryResult {
    UninstallEntryReady,
    UninstallEntryRefusedCode,         // no usable product code: nothing is written
    UninstallEntryRefusedUninstaller,  // the uninstaller would lie outside Program Files: nothing is written
};

// The key of the product's uninstall entry as the writer names it, from the current
// language file's product code (read into strCode). False when the code is missing,
// is no plain name or makes the key too long.
bool GetUninstallEntryKey(std::wstring& strCode, std::wstring& strKey);

// The entry written at installation from the current language file and the package
// parser's language, with the uninstaller under pszProgramFilesDir. Only
// UninstallEntryReady lists values; strCode, strTarget and strKey are filled as far as
// they were read.
UninstallEntryResult ListUninstallEntry(const wchar_t* pszProgramFilesDir, CUninstallEntry& entry);
