// Removes what a run of the file steps that was killed midway left beside the
// destinations: the temporary copies and parked old files of ExtractFile, known by
// their names alone (IsExtractLeftoverName). Each folder is swept once per run, before
// anything of the run is placed in it, so no file of the running run is taken.
#pragma once

#include <set>
#include <string>

#include "engine/StepSupport.h"

class CLeftoverSweep {
public:
    // Sweeps the folder holding pszPath (a full path) unless this run swept it already.
    // A leftover that cannot be deleted (a parked file still in use) stays, logged.
    void SweepFolderOf(const wchar_t* pszPath);

private:
    std::set<std::wstring, NoCaseLess> _swept;
};
