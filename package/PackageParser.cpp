#include "package/PackageParser.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>

#include <atomic>
#include <mutex>

#include "config/InstallConfig.h"
#include "config/TextValue.h"
#include "config/UIConfig.h"
#include "log/OvLog.h"
#include "package/ExtractRule.h"
#include "package/UninstallerImage.h"
#include "util/FileUtils.h"
#include "util/Privileges.h"
#include "util/Utils.h"

namespace {

const wchar_t PACKAGE_FILE_NAME[] = L"CombineFile.combine";
const wchar_t CONFIG_ENTRY[] = L"\\PackageFiles\\InstallConfig.xml";
const wchar_t CONFIG_FILE_NAME[] = L"InstallConfig.xml";
const uint32_t VERSION_TEXT_CAPACITY = 64;
// Names drawn in one base before it counts as unusable.
const int MAX_NAME_DRAWS = 100;
const int MAX_PARKING_TRIES = 9999;
const DWORD RESOURCE_WRITE_SIZE = 1024 * 1024;

// Narrow text for the trace log, in the system ANSI code page.
CTextValue Ansi(const wchar_t* pszText)
{
    return CTextValue(pszText, CP_ACP);
}

bool Exists(const wchar_t* pszPath)
{
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

// The first "<dir>ToDelete_<n>.ovf" that names nothing. A name that would not fit a
// path buffer, or no free name among the first 9999, is a failure: the search ends.
bool FindParkingName(const CStringW& strDir, CStringW& strName)
{
    for (int n = 1; n <= MAX_PARKING_TRIES; ++n) {
        strName.Format(L"%sToDelete_%d.ovf", strDir.GetString(), n);
        if (strName.GetLength() >= MAX_PATH)
            return false;
        if (!Exists(strName))
            return true;
    }
    return false;
}

CStringW DirectoryPart(const CStringW& strPath)
{
    int iSlash = strPath.ReverseFind(L'\\');
    return iSlash < 0 ? CStringW() : strPath.Left(iSlash + 1);
}

}  // namespace

CPackageParser::CPackageParser()
{
    memset(_szExtractTargetDir, 0, sizeof(_szExtractTargetDir));
}

CPackageParser::~CPackageParser()
{
    _extractFiles.ReleasePackage();
    ReleaseWorkingDirectory();
}

CPackageParser* GetPackageParser()
{
    static std::atomic<CPackageParser*> s_pParser{nullptr};
    static std::mutex s_lock;
    CPackageParser* pParser = s_pParser.load();
    if (!pParser) {
        std::lock_guard<std::mutex> guard(s_lock);
        pParser = s_pParser.load();
        if (!pParser) {
            pParser = new CPackageParser();
            s_pParser.store(pParser);
        }
    }
    return pParser;
}

void CPackageParser::ReleaseWorkingDirectory()
{
    if (_hWorkDir != INVALID_HANDLE_VALUE)
        CloseHandle(_hWorkDir);
    _hWorkDir = INVALID_HANDLE_VALUE;
}

BOOL CPackageParser::CreateTempDirectoryPath(const CStringW& strName, const CStringW& strBase)
{
    ReleaseWorkingDirectory();
    _workDirIdentity = FileIdentity();
    memset(_szExtractTargetDir, 0, sizeof(_szExtractTargetDir));
    // A path cut at 260 characters would name another directory (or the base itself):
    // refused instead.
    if (strBase.GetLength() + strName.GetLength() + 2 >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::CreateTempDirectoryPath()->The path below %S is too long; refused.",
              strBase.GetString());
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    _snwprintf(_szExtractTargetDir, MAX_PATH, L"%s\\%s\\", strBase.GetString(), strName.GetString());
    _szExtractTargetDir[MAX_PATH - 1] = L'\0';

    // The working directory is always new: one that exists belongs to another run (or
    // was planted beforehand) and is never used.
    if (GetFileAttributesW(_szExtractTargetDir) != INVALID_FILE_ATTRIBUTES) {
        OVLOG(OV_LOG_WARNING, "CPackageParser::CreateTempDirectoryPath()->%S exists already.", _szExtractTargetDir);
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    OVLOG(OV_LOG_ERROR,
          "CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed, _szExtractTargetDir = %S, "
          "LastError = 0x%08X",
          _szExtractTargetDir, (unsigned)GetLastError());

    if (!FileUtils::CreateDirectory_SD(_szExtractTargetDir, nullptr)) {
        DWORD dwError = GetLastError();
        OVLOG(OV_LOG_ERROR,
              "CPackageParser::CreateTempDirectoryPath()->CreateDirectory_SD Failed, _szExtractTargetDir = %S, "
              "LastError = 0x%08X",
              _szExtractTargetDir, (unsigned)dwError);
        SetLastError(dwError);
        return FALSE;
    }
    // Held without delete sharing until RemoveExtractDir: nobody can rename it away,
    // and the start-up sweep of other runs sees that this run is alive.
    _hWorkDir = OpenDirectoryItself(_szExtractTargetDir, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE);
    bool bNotPlain = false;
    if (_hWorkDir == INVALID_HANDLE_VALUE || !ReadIdentity(_hWorkDir, _workDirIdentity, bNotPlain) || bNotPlain) {
        // Another run's sweep took the fresh directory for a stale one: draw another name.
        OVLOG(OV_LOG_ERROR, "CPackageParser::CreateTempDirectoryPath()->Failed to hold %S, last error: %d.",
              _szExtractTargetDir, (int)GetLastError());
        ReleaseWorkingDirectory();
        RemoveDirectoryW(_szExtractTargetDir);  // empty, or not ours: then it stays
        _workDirIdentity = FileIdentity();
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    OVLOG(OV_LOG_INFO, "CPackageParser::CreateTempDirectoryPath()->Holding the working directory %S.",
          _szExtractTargetDir);
    return TRUE;
}

bool CPackageParser::FindPackageResource(uint16_t u2Id, const char*& pBytes, DWORD& dwSize) const
{
    HMODULE hModule = _hResourceModule ? _hResourceModule : GetModuleHandleW(nullptr);
    HRSRC hResource = FindResourceW(hModule, MAKEINTRESOURCEW(u2Id), MAKEINTRESOURCEW(PACKAGE_RESOURCE_TYPE));
    if (!hResource)
        return false;
    HGLOBAL hData = LoadResource(hModule, hResource);
    pBytes = static_cast<const char*>(hData ? LockResource(hData) : nullptr);
    dwSize = SizeofResource(hModule, hResource);
    return pBytes && dwSize != 0;
}

BOOL CPackageParser::WriteBytes(HANDLE hFile, const char* pBytes, DWORD dwSize)
{
    // In pieces: a resource of some hundred MB took about half as long again in one
    // write as in pieces of 1 MB.
    BOOL bResult = TRUE;
    for (DWORD dwDone = 0; bResult && dwDone < dwSize;) {
        DWORD dwWant = dwSize - dwDone < RESOURCE_WRITE_SIZE ? dwSize - dwDone : RESOURCE_WRITE_SIZE;
        DWORD dwWritten = 0;
        bResult = WriteFile(hFile, pBytes + dwDone, dwWant, &dwWritten, nullptr) && dwWritten == dwWant;
        dwDone += dwWant;
    }
    return bResult;
}

BOOL CPackageParser::WriteResourceToFile(uint16_t u2Id, const CStringW& strPath)
{
    const char* pBytes = nullptr;
    DWORD dwSize = 0;
    if (!FindPackageResource(u2Id, pBytes, dwSize))
        return FALSE;
    HANDLE hFile = FileUtils::CreateFile_SD(strPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL bResult = WriteBytes(hFile, pBytes, dwSize);
    CloseHandle(hFile);
    return bResult;
}

BOOL CPackageParser::Initialize()
{
    // Seeded with more than the second: runs started in the same second must not
    // draw the same name (a name that exists is drawn again in any case).
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    srand((unsigned)time(nullptr) ^ (GetCurrentProcessId() << 16) ^ counter.LowPart);

    wchar_t szTempPath[MAX_PATH] = {0};
    wchar_t szTempPathL[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTempPath);
    GetLongPathNameW(szTempPath, szTempPathL, MAX_PATH);
    OVLOG(OV_LOG_INFO, "CPackageParser::Initialize()->szTempPath = %S", szTempPath);
    OVLOG(OV_LOG_INFO, "CPackageParser::Initialize()->szTempPathL = %S", szTempPathL);

    // An elevated run deploys what it unpacks: its working directory goes where only
    // administrators can rename or delete (GetProtectedWorkArea), never below the
    // user's temporary directory. That one serves a run that is not elevated.
    const bool bElevated = _nElevated < 0 ? IsAdministrator() : _nElevated != 0;
    std::wstring strProtected;
    struct Base {
        const wchar_t* pszPath;
        const char* pszFailure;
    } bases[2] = {};
    int nBases = 0;
    if (bElevated) {
        if (!GetProtectedWorkArea(strProtected)) {
            OVLOG(OV_LOG_ERROR, "CPackageParser::Initialize()->windir Failed, szTempPath = %S",
                  strProtected.c_str());
            return FALSE;
        }
        bases[nBases++] = {strProtected.c_str(), "CPackageParser::Initialize()->windir Failed, szTempPath = %S"};
    } else {
        bases[nBases++] = {szTempPath, "CPackageParser::Initialize()->TEMP Failed, szTempPath = %S"};
        bases[nBases++] = {szTempPathL, "CPackageParser::Initialize()->Long TEMP Failed, szTempPath = %S"};
    }
    OVLOG(OV_LOG_INFO, "CPackageParser::Initialize()->Working area: %S (elevated: %d).", bases[0].pszPath,
          bElevated ? 1 : 0);

    bool bCreated = false;
    for (int i = 0; i < nBases && !bCreated; ++i) {
        const Base& base = bases[i];
        // A base that could not be read (a temporary directory without a long form)
        // would put the directory at the root of the current drive: skip it.
        if (base.pszPath[0]) {
            for (int nDraw = 0; nDraw < MAX_NAME_DRAWS && !bCreated; ++nDraw) {
                wchar_t szName[64];
                _snwprintf(szName, 64, L"OvManagerPackage_%08X", rand());
                szName[63] = L'\0';
                if (CreateTempDirectoryPath(szName, base.pszPath))
                    bCreated = true;
                else if (GetLastError() != ERROR_ALREADY_EXISTS)
                    break;
            }
        }
        if (!bCreated)
            OVLOG(OV_LOG_ERROR, base.pszFailure, base.pszPath);
    }
    if (!bCreated)
        return FALSE;

    CStringW strDir(_szExtractTargetDir);
    CStringW strPackage = strDir + PACKAGE_FILE_NAME;
    const char* pBytes = nullptr;
    DWORD dwSize = 0;
    if (!FindPackageResource(PACKAGE_RESOURCE_ID, pBytes, dwSize))
        return FALSE;
    // Held open from here to the end of the run without write or delete sharing, and
    // every entry is read through this handle: the bytes deployed are the bytes written.
    HANDLE hPackage = FileUtils::CreateFile_SD(strPackage, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hPackage == INVALID_HANDLE_VALUE) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::Initialize()->CreateFile_SD failed for %S, last error: %d.",
              strPackage.GetString(), (int)GetLastError());
        return FALSE;
    }
    if (!WriteBytes(hPackage, pBytes, dwSize)) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::Initialize()->WriteFile failed for %S, last error: %d.",
              strPackage.GetString(), (int)GetLastError());
        CloseHandle(hPackage);
        return FALSE;
    }
    OVLOG(OV_LOG_INFO, "CPackageParser::Initialize()->Package written to %S and held open for the run.",
          strPackage.GetString());
    if (!_extractFiles.LoadFileList(strPackage, hPackage))
        return FALSE;
    CStringW strConfig = strDir + CONFIG_FILE_NAME;
    if (!_extractFiles.ExtractEntry(CONFIG_ENTRY, strConfig))
        return FALSE;

    CInstallConfig* pConfig = GetInstallConfig();
    pConfig->SetExtractDir(CTextValue(CTextValue(strDir, CP_ACP).GetAnsi(), CP_ACP));
    if (!pConfig->Load(CTextValue(CTextValue(strConfig, CP_ACP).GetAnsi(), CP_ACP)) || !pConfig->Parse())
        return FALSE;

    // Only the language dialog of an installation shows the splash picture: the
    // uninstaller's package does not carry it.
    const bool bUninstaller = IsUninstallerImage(_hResourceModule);
    bool (CInstallConfig::*pictures[])(CInstallFileInfo&) const = {
        &CInstallConfig::GetLogo, &CInstallConfig::GetIcon, &CInstallConfig::GetSplash};
    for (auto pfnGet : pictures) {
        if (bUninstaller && pfnGet == &CInstallConfig::GetSplash)
            continue;
        CInstallFileInfo picture;
        (pConfig->*pfnGet)(picture);
        if (!_extractFiles.ExtractEntry(picture.src.GetWide(), picture.dest.GetWide()))
            return FALSE;
    }
    // A missing language file shows only when it is loaded.
    const int32_t languages[] = {0, 2, 1};
    for (int32_t nId : languages) {
        CInstallFileInfo language;
        pConfig->GetLanguageFile(nId, language);
        _extractFiles.ExtractEntry(language.src.GetWide(), language.dest.GetWide());
    }
    return TRUE;
}

BOOL CPackageParser::GetInstallCfgFile(int32_t nLanguageId)
{
    OVLOG(OV_LOG_INFO, "Set language, id = %d", nLanguageId);
    CInstallFileInfo language;
    GetInstallConfig()->GetLanguageFile(nLanguageId, language);
    // A file that does not load must not leave the texts empty (they become paths and
    // names later): the language loaded before stays in force.
    CStringW strPrevious(GetUIConfig()->GetLoadedPath());
    bool bLoaded = GetUIConfig()->Load(language.dest.GetWide());
    OVLOG(OV_LOG_INFO, "CPackageParser::GetInstallCfgFile()->Config file: %s", language.dest.GetAnsi());
    if (!bLoaded && !strPrevious.IsEmpty()) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::GetInstallCfgFile()->Failed to load language %d; language %d stays.",
              nLanguageId, _nLanguageId);
        GetUIConfig()->Load(strPrevious);
        return FALSE;
    }
    _nLanguageId = nLanguageId;
    return TRUE;
}

BOOL CPackageParser::GetLanguage(int32_t& nLanguageId) const
{
    if (_nLanguageId == 0)
        return FALSE;
    nLanguageId = _nLanguageId;
    return TRUE;
}

BOOL CPackageParser::GetExtractDir(CStringW& strDir) const
{
    strDir = _szExtractTargetDir;
    return TRUE;
}

BOOL CPackageParser::RemoveExtractDir()
{
    // The package and the directory are let go first: held, they could not be deleted.
    _extractFiles.ReleasePackage();
    ReleaseWorkingDirectory();
    CStringW strDir(_szExtractTargetDir);
    if (strDir.IsEmpty())
        return TRUE;
    // The language files sit in a sub-folder of the working directory, so the whole
    // tree goes, not only the files directly inside it; but only the directory this
    // run created, even if something else has taken its name meanwhile.
    switch (RemoveWorkingDirectory(strDir, &_workDirIdentity)) {
    case WorkDirRemoved:
        OVLOG(OV_LOG_INFO, "CPackageParser::RemoveExtractDir()->Removed %S.", strDir.GetString());
        break;
    case WorkDirMissing:
        OVLOG(OV_LOG_WARNING, "CPackageParser::RemoveExtractDir()->%S is gone already.", strDir.GetString());
        break;
    case WorkDirHeld:
    case WorkDirRefused:
        OVLOG(OV_LOG_ERROR, "CPackageParser::RemoveExtractDir()->%S is not this run's working directory or is "
              "held by another; nothing removed.", strDir.GetString());
        break;
    }
    return TRUE;
}

// The entry goes to a temporary file beside the destination first. A DLL, EXE or OCX
// destination of a newer version (or the same one, when bEqualVersionNoCopy is 1)
// stays; otherwise the old destination is parked as ToDelete_n.ovf and deleted, or
// scheduled for deletion at restart when it is in use (*pbNeedReboot = 1). *pbPlaced is
// true only when the entry took the destination: the removal deletes only such files.
BOOL CPackageParser::ExtractFile(const CStringW& strEntryPath, const CStringW& strDestPath,
                                 int32_t bEqualVersionNoCopy, int32_t* pbNeedReboot, bool* pbPlaced)
{
    if (pbPlaced)
        *pbPlaced = false;
    OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Extract file: %s->%s.", Ansi(strEntryPath).GetAnsi(),
          Ansi(strDestPath).GetAnsi());
    OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->bEqualVersionNoCopy = %d", bEqualVersionNoCopy);

    CStringW strDir = DirectoryPart(strDestPath);
    srand(GetTickCount());
    int nHigh = rand();
    int nLow = rand();
    CStringW strTemp;
    strTemp.Format(L"%s%08x%08x.ovf", strDir.GetString(), nHigh, nLow);
    OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Firstly, the file will be extracted to %s",
          Ansi(strTemp).GetAnsi());

    // Where nothing has the destination's name yet, the copy takes it while still open:
    // no version to compare, nothing to park, and no separate rename.
    bool bPlaced = false;
    if (!_extractFiles.ExtractEntryAndPlace(strEntryPath, strTemp, strDestPath, bPlaced)) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::ExtractFile()->Faile to extract file, last error: %d",
              (int)GetLastError());
        return FALSE;
    }
    if (bPlaced) {
        if (pbPlaced)
            *pbPlaced = true;
        return TRUE;
    }

    // Read-only, hidden and system go from an existing destination; a missing one has
    // nothing to reset, which spares a call per new file.
    bool bDestExists = Exists(strDestPath);
    if (bDestExists) {
        SetFileAttributesW(strDestPath, FILE_ATTRIBUTE_NORMAL);
        OVLOG(OV_LOG_WARNING, "CPackageParser::ExtractFile()->DestExisted %s", Ansi(strDestPath).GetAnsi());
    }

    // Versions are read only where the rule looks at them; either one unreadable
    // leaves both unread, and the file is replaced.
    wchar_t szOld[VERSION_TEXT_CAPACITY] = {0};
    wchar_t szNew[VERSION_TEXT_CAPACITY] = {0};
    const wchar_t* pszOld = nullptr;
    const wchar_t* pszNew = nullptr;
    if (bDestExists && IsVersionedKind(strEntryPath)) {
        uint32_t u4Old = VERSION_TEXT_CAPACITY;
        uint32_t u4New = VERSION_TEXT_CAPACITY;
        if (GetFileVersion(strDestPath, szOld, &u4Old) && GetFileVersion(strTemp, szNew, &u4New)) {
            pszOld = szOld;
            pszNew = szNew;
        }
    }
    FileAction action = DecideFileAction(strEntryPath, pszNew, pszOld, bEqualVersionNoCopy,
                                         bDestExists ? DestinationFree : DestinationMissing);
    if (action == FileActionKeepNewer || action == FileActionKeepEqual) {
        if (action == FileActionKeepNewer)
            OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->lower version: %s.", Ansi(strEntryPath).GetAnsi());
        else
            OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->equal version(NoCopy): %s.",
                  Ansi(strEntryPath).GetAnsi());
        OVLOG(OV_LOG_ERROR, "CPackageParser::ExtractFile()-> FALSE == bHigherVersion");
        DeleteFileW(strTemp);
        return TRUE;
    }

    if (bDestExists) {
        CStringW strParked;
        if (!FindParkingName(strDir, strParked)) {
            OVLOG(OV_LOG_ERROR, "CPackageParser::ExtractFile()->No free name to park %s under.",
                  Ansi(strDestPath).GetAnsi());
            DeleteFileW(strTemp);
            return FALSE;
        }
        if (_wrename(strDestPath, strParked) != 0) {
            OVLOG(OV_LOG_ERROR, "CPackageParser::ExtractFile()-> _trename failed!!!");
            return FALSE;
        }
        if (!DeleteFileW(strParked)) {
            DWORD dwError = GetLastError();
            OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()-> DeleteFile failed!!! err = %08X", (unsigned)dwError);
            if (DecideParkedFile(FALSE, dwError) == ParkedDeleteAtRestart) {
                DelayDeleteFile(strParked);
                if (pbNeedReboot)
                    *pbNeedReboot = 1;
            }
        }
    }

    if (_wrename(strTemp, strDestPath) != 0) {
        OVLOG(OV_LOG_ERROR, "CPackageParser::ExtractFile()-> _trename failed!!!");
        return FALSE;
    }
    if (pbPlaced)
        *pbPlaced = true;
    return TRUE;
}
