// A removal as a user starts it: through the uninstaller an installation left in its
// folder, timed from its start until the last file is gone. Both uninstallers run a
// copy of themselves from elsewhere (so that they can delete their own file), which the
// bench finds by name to read its memory too.
#pragma once

#include <windows.h>

#include <string>

#include "bench/install/ChildProcess.h"

struct RemovalOutcome {
    // dSeconds: start to the last file gone; the peaks are the largest of any one
    // process of the removal (the uninstaller started, its copy).
    ChildOutcome process;
    bool bDone = false;    // nothing left within the time limits
    bool bQuiet = false;   // Vantor: "Uninstall.exe /QUIET" removed it all by itself
    bool bDialog = false;  // Vantor: the copy's uninstall dialog was driven instead
    uint64_t u8FilesLeft = 0;
    std::wstring strCopies;  // the file names of the copies seen
};

class CInstalledUninstaller {
public:
    // Runs "Uninstall.exe /QUIET" from strFolder. An uninstaller with the switch waits
    // for its copy and ends with the product gone; one without it ends at once and its
    // copy shows the uninstall dialog, which is then driven (Uninstall, Finish) as a
    // person would. Done when no file is left below the folder (the emptied folders
    // themselves go at the next restart, by design).
    static RemovalOutcome RemoveVantor(const std::wstring& strFolder, DWORD dwTimeoutMs);
    // Runs "Uninstall.exe /S" from strFolder: it copies itself to the temporary folder,
    // starts the copy and ends at once. Done when the folder is gone.
    static RemovalOutcome RemoveNsis(const std::wstring& strFolder, DWORD dwTimeoutMs);
};
