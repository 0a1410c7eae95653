// The shortcuts that SetShortcut creates, listed apart from their creation, so that
// the engine and the inspector's plan name the same links and targets.
#pragma once

#include <string>
#include <vector>

struct CPlannedShortcut {
    int nCsidl;                 // CSIDL_COMMON_PROGRAMS or CSIDL_COMMON_DESKTOPDIRECTORY
    std::wstring strSubDir;     // below the special folder, with its trailing backslash; empty on the desktop
    std::wstring strFileName;   // with ".lnk"
    std::wstring strTarget;
    bool bEmptyArguments;       // the arguments are set, to the empty text
    bool bDesktopTool;          // the managed tool's desktop shortcut (bit 0x4), announced in the trace
};

// The set of the current language file, in the order of creation. False, with none
// listed, when IDS_SHORT_CUT_PATH is empty, the Programs folder is unknown or the
// sub-folder would lie outside it (the last two are logged as SetShortcut's).
bool ListShortcuts(const wchar_t* pszProgramFilesDir, std::vector<CPlannedShortcut>& shortcuts);

enum ShortcutPathResult {
    ShortcutPathReady,
    ShortcutPathNoFolder,  // the special folder is unknown; the last error is the shell's
    ShortcutPathRefused,   // the sub-folder leaves the special folder, or the name is no plain name or too long
};

// Where a shortcut's file goes: strFolder (the special folder and sub-folder, with a
// trailing backslash) and strLink (the folder and the file name).
ShortcutPathResult GetShortcutPath(int nCsidl, const wchar_t* pszSubDir, const wchar_t* pszFileName,
                                   std::wstring& strFolder, std::wstring& strLink);
