// Turns the executable's embedded package into files: the working directory, the
// install configuration, the pictures and language files, and later each product
// file at its destination.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "framework/AfxString.h"
#include "package/ExtractFiles.h"
#include "util/WorkArea.h"

// The package resource: id 164 of the numeric type 256.
#define PACKAGE_RESOURCE_ID 164
#define PACKAGE_RESOURCE_TYPE 256

class CPackageParser {
public:
    CPackageParser();
    virtual ~CPackageParser();

    // Makes the working directory, writes the package into it, reads its list,
    // loads the install configuration and extracts the pictures and language files.
    BOOL Initialize();
    // Builds "%s\%s\" (base, name) into the working-directory field, creates that
    // directory and holds it open (no delete sharing) until RemoveExtractDir, so that
    // it cannot be renamed or deleted meanwhile; its identity is kept for the removal.
    // FALSE when it could not be created, with last error ERROR_ALREADY_EXISTS when
    // something of that name exists already (or another run's sweep holds it), and
    // ERROR_FILENAME_EXCED_RANGE when the path would not fit 260 characters: it is
    // refused, never cut.
    BOOL CreateTempDirectoryPath(const CStringW& strName, const CStringW& strBase);
    // Writes resource u2Id of type 256 of the executable to a new file.
    BOOL WriteResourceToFile(uint16_t u2Id, const CStringW& strPath);
    // Loads the language file of nLanguageId into the UI configuration. When it does
    // not load and another file was loaded before, that one is loaded again, its
    // language stays recorded, and the result is FALSE; TRUE otherwise (with nothing
    // loaded before, a failed load leaves the UI configuration empty).
    BOOL GetInstallCfgFile(int32_t nLanguageId);
    // TRUE and the recorded id when it is not 0; FALSE (output untouched) otherwise.
    BOOL GetLanguage(int32_t& nLanguageId) const;
    // The working directory, with its trailing backslash.
    BOOL GetExtractDir(CStringW& strDir) const;
    // Lets the package and the working directory go and removes the directory with
    // everything in it, but only when its path still names the directory this run
    // created, and never through a link. TRUE.
    BOOL RemoveExtractDir();
    // Puts one entry at its destination under the version rule; see the .cpp. *pbPlaced
    // (when given) tells whether the destination now holds the entry, rather than a file
    // the version rule kept.
    BOOL ExtractFile(const CStringW& strEntryPath, const CStringW& strDestPath, int32_t bEqualVersionNoCopy,
                     int32_t* pbNeedReboot, bool* pbPlaced = nullptr);

    const CExtractFiles& GetPackage() const { return _extractFiles; }
    CExtractFiles& GetPackage() { return _extractFiles; }
    // Tests: take the package resource from another module (null: the executable).
    void SetResourceModule(HMODULE hModule) { _hResourceModule = hModule; }
    // Tests: choose the working directory's base as an elevated run does (the Windows
    // directory's Temp) or as one that is not (the user's temporary directory). By
    // default IsAdministrator() decides.
    void SetElevated(bool bElevated) { _nElevated = bElevated ? 1 : 0; }

private:
    // The package resource's bytes; false when it is missing or empty.
    bool FindPackageResource(uint16_t u2Id, const char*& pBytes, DWORD& dwSize) const;
    static BOOL WriteBytes(HANDLE hFile, const char* pBytes, DWORD dwSize);
    void ReleaseWorkingDirectory();

    HMODULE _hResourceModule = nullptr;
    int _nElevated = -1;
    // The working directory held open from its creation to its removal, and which
    // directory it is.
    HANDLE _hWorkDir = INVALID_HANDLE_VALUE;
    FileIdentity _workDirIdentity;
    wchar_t _szExtractTargetDir[MAX_PATH];
    int32_t _nLanguageId = 0;
    CExtractFiles _extractFiles;
};

// The process's parser, created on first use.
CPackageParser* GetPackageParser();
