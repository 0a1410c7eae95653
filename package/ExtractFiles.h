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
    virtual ~CExtractFiles() = default;

    // Reads the package's file list and appends its files to the entry list (which
    // is not emptied first). TRUE when the signature matched and the root list was
    // read; damage below the root only leaves files out.
    BOOL LoadFileList(const CStringW& strPackagePath);

    // Copies the first entry whose path equals strEntryPath (case-sensitive, in full)
    // to strDestPath, creating missing folders first. TRUE when all bytes were copied.
    BOOL ExtractEntry(const CStringW& strEntryPath, const CStringW& strDestPath);

    // Copies one entry's bytes to strDestPath (created or cut to zero length).
    BOOL CopyEntry(const CFileInfo& fileInfo, const CStringW& strDestPath);

    const CArray<CFileInfo, CFileInfo&>& GetFileList() const { return _arrFileList; }
    const CStringW& GetPackagePath() const { return _strPackagePath; }

private:
    struct List {
        uint32_t u4Base = 0;
        CArray<CFileInfo, CFileInfo&> records;  // record stored last comes first
    };

    BOOL ReadList(CBackwardReader& file, List& list);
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
};
