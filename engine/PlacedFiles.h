// The record of the files an installation put in place, so that the removal deletes
// only those and never a file it found there and kept (a newer shared library, say).
// It lies beside the installed uninstaller as "Uninstall.dat": UTF-16LE with a byte
// order mark, the format tag "VantorPlacedFiles 1" as its first line, then one full
// destination path per line; every line ends in CR LF.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "engine/StepSupport.h"

class CPlacedFiles {
public:
    enum ReadResult {
        RecordMissing,  // no record: a product installed before records were kept
        RecordRead,
        RecordDamaged,  // unreadable, a wrong tag or stray bytes: only the whole lines read are held
    };

    // The record beside the uninstaller's destination; empty when that is no full path.
    static std::wstring PathBeside(const wchar_t* pszUninstaller);

    // Adds the paths of the record at strPath to those held; logs what it found amiss.
    ReadResult Read(const std::wstring& strPath);
    void Add(const wchar_t* pszDest);
    bool Contains(const wchar_t* pszDest) const;
    size_t Count() const { return _paths.size(); }
    // Writes the paths held to a temporary name beside strPath and renames it into place,
    // so that a run killed midway leaves the old record or the new one, never half of one.
    bool Write(const std::wstring& strPath) const;
    // The temporary name Write uses, which a killed run may leave.
    static std::wstring TemporaryPath(const std::wstring& strPath) { return strPath + L".new"; }

private:
    std::set<std::wstring, NoCaseLess> _paths;  // full forms
    std::vector<std::wstring> _order;           // as added, so the file keeps its order
};
