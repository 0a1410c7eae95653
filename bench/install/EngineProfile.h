// Where the time of an installation goes, measured piece by piece in the process that
// has unpacked the package (see EngineRun.h).
#pragma once

#include <windows.h>
#include <stdio.h>

// Times the pieces of the per-entry work over every configured file and writes
// "name seconds" lines to pResult. hSetup: the Setup.exe the package came from, loaded
// as a data file. Leaves nothing installed.
void ProfileInstall(FILE* pResult, HMODULE hSetup);
