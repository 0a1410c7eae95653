// The uninstaller that the packer puts into Setup.exe (tools/pack/UninstallerBuilder.h):
// the installer stub with a package of only the install configuration, the pictures
// and the language files. Setup.exe writes it to the uninstaller's place; the
// uninstaller itself carries a marker that keeps it from installing.
#pragma once

#include <windows.h>

#include "framework/AfxString.h"

// Resources of the numeric type 256 (the package's type).
#define UNINSTALLER_MARKER_RESOURCE_ID 166
#define UNINSTALLER_RESOURCE_ID 167

// Whether the module (null: the executable) is such an uninstaller.
bool IsUninstallerImage(HMODULE hModule);

// The uninstaller the module (null: the executable) carries; false when it has none.
bool FindUninstallerImage(HMODULE hModule, const void*& pData, DWORD& dwSize);

// The name the uninstaller is written under beside its destination before it is
// renamed into place: one fixed name, so a run that was killed leaves no more than
// one such file, and the next run writes over it.
CStringW UninstallerTempPath(const wchar_t* pszDest);

enum UninstallerWriteResult {
    UninstallerWritten,
    UninstallerNotEmbedded,  // the module carries no uninstaller
    UninstallerWriteFailed,  // logged; the last error is kept
};

// Writes the embedded uninstaller to pszPath, replacing a file there, and flushes it
// to disk, so that a rename after it never puts an incomplete file in place. A failed
// write removes what was written.
UninstallerWriteResult WriteUninstallerImage(HMODULE hModule, const wchar_t* pszPath);
