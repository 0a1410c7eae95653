// Reader of the combined package: the file list is read from the end of the
// package, and single entries are copied out to destination files.
#pragma once

#include <windows.h>
#include <stdio.h>
#include <stdint.h>
#include <set>
#include <vector>

#include "framework/AfxArray.h"
#include "framework/AfxString.h"
#include "package/FileInfo.h"

class CBackwardReader;

// Fixed text that ends every package, followed by its length.
#define PACKAGE_SIGNATURE "This is a file list ."
// Flags byte of an entry record.
#define PACKAGE_FLAG_DIRECTORY 0x80
// Folders below the root nest at most this deep. Reading recurses once per level, so a
// crafted package of a few hundred KB would otherwise overflow the stack; deeper
// nesting is damage below the root.
#define PACKAGE_MAX_DIRECTORY_DEPTH 64

class CExtractFiles {
public:
    CExtractFiles() = default;
    virtual ~CExtractFiles() { ReleasePackage(); }
    CExtractFiles(const CExtractFiles&) = delete;
    CExtractFiles& operator=(const CExtractFiles&) = delete;

    // Reads the package's file list and appends its files to the entry list (which
    // is not emptied first). TRUE when the signature matched and the root list was
    // read; damage below the root only leaves files out.
    BOOL LoadFileList(const CStringW& strPackagePath);
    // The same through hPackage, an open package (read access) that this object then
    // owns: every copy reads through it and the package is never opened by name again,
    // so a file swapped in under the package's name is never read. The handle is closed
    // by ReleasePackage, the next LoadFileList or the destructor, also when the load fails.
    BOOL LoadFileList(const CStringW& strPackagePath, HANDLE hPackage);
    // Closes the package handle adopted by LoadFileList, so that the package can be
    // deleted; copies fail from then on (the package is not opened by name). Ends any run.
    void ReleasePackage();

    // Copies the first entry whose path equals strEntryPath (case-sensitive, in full)
    // to strDestPath, creating missing folders first. TRUE when all bytes were copied.
    BOOL ExtractEntry(const CStringW& strEntryPath, const CStringW& strDestPath);

    // Copies one entry's bytes to strDestPath (created or cut to zero length).
    BOOL CopyEntry(const CFileInfo& fileInfo, const CStringW& strDestPath);

    // ExtractEntry to strTempPath; then, while the copy is still open, it takes the name
    // strFinalPath unless something of that name exists (or the system refuses the
    // rename), which bPlaced tells. TRUE when all bytes were copied.
    BOOL ExtractEntryAndPlace(const CStringW& strEntryPath, const CStringW& strTempPath,
                              const CStringW& strFinalPath, bool& bPlaced);

    // A run: from OpenRun to CloseRun one handle of the package stays open and every
    // copy reads through it, instead of opening the file for each entry. Runs nest; a
    // new LoadFileList ends them. Outside a run nothing stays open, so a package
    // replaced or removed between runs is read as it is at the time of the copy. FALSE
    // when the package cannot be opened; copies then open it themselves and fail as
    // they would. With an adopted package handle a run opens nothing: that handle
    // serves every copy, in a run and outside one.
    BOOL OpenRun();
    void CloseRun();

    const CArray<CFileInfo, CFileInfo&>& GetFileList() const { return _arrFileList; }
    const CStringW& GetPackagePath() const { return _strPackagePath; }

private:
    struct List {
        uint32_t u4Base = 0;
        CArray<CFileInfo, CFileInfo&> records;  // record stored last comes first
    };

    BOOL LoadFrom(CBackwardReader& file);
    BOOL ReadList(CBackwardReader& file, List& list);
    const CFileInfo* FindEntry(const CStringW& strEntryPath) const;
    // Creates strDestPath and copies the entry into it; the open destination, or
    // INVALID_HANDLE_VALUE when the copy failed (what was written stays).
    HANDLE CopyToNewFile(const CFileInfo& fileInfo, const CStringW& strDestPath, DWORD dwAccess);
    BOOL CopyBytes(HANDLE hPackage, const CFileInfo& fileInfo, HANDLE hDest);
    void ReleaseRun();
    BOOL ReadDirectory(CBackwardReader& file, const CFileInfo& dirRecord, const CStringW& strPrefix, int nDepth);
    void IndexPaths();

    CArray<CFileInfo, CFileInfo&> _arrFileList;
    CStringW _strPackagePath;
    // End positions of the lists read by the current load. A directory record that
    // leads to a list already read (a cycle, or two records sharing one block) is
    // damage: without this a crafted package would recurse without end.
    std::set<long> _setListsRead;
    // Positions in the entry list ordered by path, and among equal paths by position:
    // ExtractEntry is asked once for every file of an installation, and a walk through
    // the list each time grows with the square of the files.
    std::vector<int> _arrByPath;
    // The open run: how many are open, and the package's handle.
    int _nRunDepth = 0;
    HANDLE _hRunPackage = INVALID_HANDLE_VALUE;
    // The package handle adopted by LoadFileList, held until ReleasePackage.
    HANDLE _hOwnPackage = INVALID_HANDLE_VALUE;
    // Set by the adopting LoadFileList: the package is read through that handle only.
    bool _bByHandleOnly = false;
};

// Holds a run of the package open for the life of the object.
class CExtractRun {
public:
    explicit CExtractRun(CExtractFiles& files) : _files(files) { _files.OpenRun(); }
    ~CExtractRun() { _files.CloseRun(); }
    CExtractRun(const CExtractRun&) = delete;
    CExtractRun& operator=(const CExtractRun&) = delete;

private:
    CExtractFiles& _files;
};
