// What the bench's installers leave on the machine, and its removal. The bench has its
// own product (code, folders, names), so nothing here touches the sample product.
#pragma once

#include <string>
#include <vector>

#include "bench/install/BenchFiles.h"

// The product code of the bench's Setup.exe (its language files carry it).
extern const wchar_t BENCH_PRODUCT_CODE[];

struct BenchPlaces {
    std::wstring strVantor;  // Program Files (x86)\VantorBench
    std::wstring strNsis;    // Program Files (x86)\VantorBenchNsis
    std::wstring strCopy;    // Program Files (x86)\VantorBenchCopy
};

BenchPlaces GetBenchPlaces();

// Removes the three folders, both uninstall entries, the shortcuts and the deletions
// at restart that point into the folders.
void CleanBenchMachine();

// The bench product's shortcuts (its Start menu folder and desktop links): what an
// installation writes outside its folder besides the registry.
Footprint ShortcutsFootprint();

// Removes what an uninstallation leaves by design (emptied sub-folders, the install
// folder's deletion at restart) of one folder.
void CleanFolder(const std::wstring& strFolder);

// Working directories of the installer ("OvManagerPackage_*") in the Windows directory's
// Temp, where an elevated run unpacks.
std::vector<std::wstring> WorkingDirectories();
