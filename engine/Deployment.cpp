// File deployment: every configured file through the package's version rules, the
// uninstaller put in its place, and the per-file removal.
#include "engine/Deployment.h"

#include <stdio.h>
#include <wchar.h>

#include "config/TextValue.h"
#include "engine/LeftoverSweep.h"
#include "engine/PackageExecutor.h"
#include "engine/PlacedFiles.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

namespace {

const uint32_t VERSION_TEXT_CAPACITY = 64;
// Free-name searches give up here: a folder holding this many leftovers is damage.
const int MAX_NAME_TRIES = 9999;

PFN_REGISTER_FILE g_pfnRegisterFile = nullptr;

int32_t Register(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    return g_pfnRegisterFile ? g_pfnRegisterFile(pszPath, is64Bit, nRegister) : RegisterFile(pszPath, is64Bit, nRegister);
}

// Narrow text for the trace log, in the system ANSI code page.
CTextValue Ansi(const wchar_t* pszText)
{
    return CTextValue(pszText, CP_ACP);
}

bool Exists(const wchar_t* pszPath)
{
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

bool EndsWithNoCase(const wchar_t* pszText, const wchar_t* pszTail)
{
    size_t nText = wcslen(pszText);
    size_t nTail = wcslen(pszTail);
    return nText >= nTail && _wcsicmp(pszText + nText - nTail, pszTail) == 0;
}

// The extension is the file name's part from its last '.' on.
bool HasExeExtension(const wchar_t* pszPath)
{
    const wchar_t* pszName = wcsrchr(pszPath, L'\\');
    pszName = pszName ? pszName + 1 : pszPath;
    const wchar_t* pszDot = wcsrchr(pszName, L'.');
    return pszDot && _wcsicmp(pszDot, L".exe") == 0;
}

bool GetFileIdentity(const wchar_t* pszPath, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE hFile = CreateFileW(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = GetFileInformationByHandle(hFile, &info) != FALSE;
    CloseHandle(hFile);
    return bOk;
}

// Whether two paths name one file, whatever their spelling (case, short names, links).
bool IsSameFile(const wchar_t* pszFirst, const wchar_t* pszSecond)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!GetFileIdentity(pszFirst, first) || !GetFileIdentity(pszSecond, second))
        return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool IsOwnExecutable(const wchar_t* pszPath)
{
    wchar_t szSelf[MAX_PATH] = {0};
    DWORD dwLength = GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    return dwLength > 0 && dwLength < MAX_PATH && IsSameFile(szSelf, pszPath);
}

// Reads a file version for CopyFile's rule; logs when the file has none.
bool ReadVersion(const wchar_t* pszPath, VersionNumber& version)
{
    wchar_t szVersion[VERSION_TEXT_CAPACITY] = {0};
    uint32_t u4Capacity = VERSION_TEXT_CAPACITY;
    if (!GetFileVersion(pszPath, szVersion, &u4Capacity)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::CopyFile()->Failed to get version of file: %s! Last error: %d.",
              Ansi(pszPath).GetAnsi(), (int)GetLastError());
        return false;
    }
    version = {0, 0, 0, 0};
    ParseVersion(szVersion, &version);
    return true;
}

// The first "<dest>_Discard_<n>" that names nothing. A name that would not fit a path
// buffer, or no free name among the first 9999, is a failure: a cut name would be the
// same for every n and the search would never end.
bool FindDiscardName(const wchar_t* pszDest, CStringW& strName)
{
    for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
        strName.Format(L"%s_Discard_%d", pszDest, n);
        if (strName.GetLength() >= MAX_PATH)
            return false;
        if (!Exists(strName))
            return true;
    }
    return false;
}

}  // namespace

void SetRegisterFileOverride(PFN_REGISTER_FILE pfnRegisterFile)
{
    g_pfnRegisterFile = pfnRegisterFile;
}

bool IsFullDestination(const wchar_t* pszDest)
{
    if (!pszDest)
        return false;
    const wchar_t cDrive = pszDest[0];
    const bool bLetter = (cDrive >= L'A' && cDrive <= L'Z') || (cDrive >= L'a' && cDrive <= L'z');
    return bLetter && pszDest[1] == L':' && pszDest[2] == L'\\';
}

bool IsSkippedEntry(bool is64Bit, bool bNative64Bit)
{
    return is64Bit && !bNative64Bit;
}

// DLL, EXE and OCX destinations are replaced only by an equal or newer version.
bool HasVersionRule(const wchar_t* pszDest)
{
    CStringW strDest(pszDest);
    CStringW strTail = strDest.GetLength() < 3 ? strDest : strDest.Right(3);
    strTail.MakeUpper();
    return strTail == L"DLL" || strTail == L"EXE" || strTail == L"OCX";
}

bool CopyInUseNeedsRestart(const wchar_t* pszDest)
{
    return !wcsstr(pszDest, L"Uninstall.exe") && !wcsstr(pszDest, L"msvcp60.dll");
}

CopyAction DecideCopyAction(const wchar_t* pszDest, const VersionNumber* pSourceVersion,
                            const VersionNumber* pDestVersion, DestinationState state)
{
    if (state == DestinationMissing)
        return CopyActionCreate;
    if (HasVersionRule(pszDest) && pSourceVersion && pDestVersion &&
        CompareVersion(*pSourceVersion, *pDestVersion) < 0)
        return CopyActionKeepNewer;
    switch (state) {
    case DestinationHeld:
        return CopyActionFailHeld;
    case DestinationLoaded:
        // Running copies of an executable are closed before the deletion; anything
        // else in use refuses it with access denied and is moved aside.
        return HasExeExtension(pszDest) ? CopyActionCloseAndReplace : CopyActionReplaceAtRestart;
    default:
        return CopyActionReplace;
    }
}

int32_t CPackageExecutor::DeployFiles()
{
    int32_t nResult = 1;
    _cancel = CancelNone;
    CInstallConfig* pConfig = GetInstallConfig();
    CInstallFileList files;
    pConfig->GetFiles(files);
    CInstallFileInfo uninstaller;
    pConfig->GetUninstaller(uninstaller);

    // What earlier runs of the product placed stays in the record with what this run
    // places, so that the removal deletes both and nothing else.
    const std::wstring strRecord = CPlacedFiles::PathBeside(uninstaller.dest.GetWide());
    CPlacedFiles placed;
    if (strRecord.empty())
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::DeployFiles()->The uninstaller's place %s is no full path: no record of the placed files is kept.",
              uninstaller.dest.GetAnsi());
    else
        placed.Read(strRecord);

    CLeftoverSweep sweep;
    int nPlaced = 0;
    // The package stays open for the whole walk instead of being opened for every entry.
    CExtractRun run(GetPackageParser()->GetPackage());
    for (int i = 0; i < files.GetSize(); ++i) {
        ReportFileProgress(i, files.GetSize());
        if (_pbCancel && _pbCancel->load()) {
            OVLOG(OV_LOG_WARNING, "CPackageExecutor::DeployFiles()->Cancelled after %d of %d files.", i,
                  files.GetSize());
            _cancel = nPlaced ? CancelAfterSomeFiles : CancelBeforeAnyFile;
            nResult = 0;
            break;
        }
        CInstallFileInfo& info = files[i];
        // Before the first file of the run goes into the folder: a killed run's leftovers go.
        if (IsFullDestination(info.dest.GetWide()))
            sweep.SweepFolderOf(info.dest.GetWide());
        bool bPlaced = false;
        const int32_t nDeployed = DeployFile(info, DirectionInstall, &bPlaced);
        if (bPlaced) {
            placed.Add(info.dest.GetWide());
            ++nPlaced;
        }
        if (nDeployed)
            continue;
        // Help files are not worth failing an installation for.
        if (EndsWithNoCase(info.dest.GetWide(), L".chm"))
            continue;
        OVLOG(OV_LOG_ERROR, "Install CPackageExecutor::DeployFile()->Failed to DeployFile file: %s", info.src.GetAnsi());
        nResult = 0;
    }

    // Nothing placed yet: the cancel leaves the machine as it was.
    if (_cancel == CancelBeforeAnyFile)
        return 0;

    const int32_t nCopied = CopyUninstaller(uninstaller);
    // Written whatever became of the walk: what was placed can then be removed.
    if (!strRecord.empty() && !placed.Write(strRecord))
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::DeployFiles()->Failed to write the record of placed files %S.",
              strRecord.c_str());
    return nCopied ? nResult : 0;
}

int32_t CPackageExecutor::CopyUninstaller(const CInstallFileInfo& uninstaller)
{
    if (!IsFullDestination(uninstaller.dest.GetWide())) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::DeployFiles()->Refused the uninstaller's place %s: it is no full path.",
              uninstaller.dest.GetAnsi());
        return 0;
    }
    if (!PlaceUninstaller(uninstaller.dest.GetWide())) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::DeployFiles()->Failed to copy file: %s, last error: %d",
              uninstaller.dest.GetAnsi(), (int)GetLastError());
        return 0;
    }
    return 1;
}

int32_t CPackageExecutor::DeployFile(CInstallFileInfo& info, int32_t nDirection, bool* pbPlaced)
{
    if (pbPlaced)
        *pbPlaced = false;
    // The flag first: the system is asked only for the rare 64-bit entry. Before the
    // path check, since a 64-bit folder's macro stays unexpanded on 32-bit Windows.
    if (info.is64Bit && IsSkippedEntry(info.is64Bit, IsNative64Bit() != 0)) {
        OVLOG(OV_LOG_ERROR, "DeployFile 32-bit systems do not need to process 64-bit files");
        return 1;
    }
    const wchar_t* pszDest = info.dest.GetWide();
    if (!IsFullDestination(pszDest)) {
        if (nDirection == DirectionInstall) {
            OVLOG(OV_LOG_ERROR, "Install CPackageExecutor::DeployFile()->Refused %s: the destination is no full path.",
                  info.dest.GetAnsi());
            return 0;
        }
        // Nothing was placed there, so there is nothing to remove.
        OVLOG(OV_LOG_ERROR, "Uninstall CPackageExecutor::DeployFile()->%s is no full path and is not deleted.",
              info.dest.GetAnsi());
        return 1;
    }

    if (nDirection == DirectionInstall) {
        if (!GetPackageParser()->ExtractFile(info.src.GetWide(), pszDest, info.equalVersionNoCopy ? 1 : 0,
                                             &_bNeedReboot, pbPlaced)) {
            OVLOG(OV_LOG_ERROR, "Install CPackageExecutor::DeployFile()->Failed to extract file: %s",
                  info.src.GetAnsi());
            return 0;
        }
        if (info.needRegister && !Register(pszDest, info.is64Bit, 1)) {
            OVLOG(OV_LOG_ERROR, "Install CPackageExecutor::DeployFile()->Failed to Register file: %s",
                  info.dest.GetAnsi());
            return 0;
        }
        return 1;
    }

    // One look at the destination tells whether it is there and whether it is
    // read-only, which would refuse the deletion and keep the file until a restart.
    const DWORD dwAttributes = GetFileAttributesW(pszDest);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return 1;
    if (info.share)
        return 1;
    if (info.needRegister && !Register(pszDest, info.is64Bit, 0)) {
        OVLOG(OV_LOG_ERROR, "Uninstall CPackageExecutor::DeployFile()->Failed to Register file: %s",
              info.dest.GetAnsi());
        return 0;
    }
    // The shell's cache files are left alone here: an entry may sit in a folder that
    // other products or the system share, and the install folder goes as a whole
    // with the undeployment.

    if (dwAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(pszDest, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(pszDest))
        return 1;
    DWORD dwError = GetLastError();
    OVLOG(OV_LOG_WARNING, "Uninstall CPackageExecutor::DeployFile()->Failed to call DeleteFile(%s), last error: %d",
          info.dest.GetAnsi(), (int)dwError);
    bool bInUse = dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION;
    if (!bInUse && !Exists(pszDest))
        return 1;
    // In use. A loaded image refuses with access denied and is moved aside, which
    // frees its name at once. A handle without delete sharing (a virus scanner's)
    // refuses with a sharing violation, and the file cannot move either: it is
    // deleted in place at the next restart.
    bool bScheduled = dwError == ERROR_ACCESS_DENIED && DelayDeleteFile(pszDest);
    // Only a file is deleted in place at restart: a folder standing where the file
    // should be would go then only if empty, and so count as removed while it stays.
    if (bInUse && !bScheduled && !IsDirectory(pszDest)) {
        bScheduled = MoveFileExW(pszDest, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
        if (!bScheduled)
            OVLOG(OV_LOG_WARNING,
                  "Uninstall CPackageExecutor::DeployFile()->Failed to call MoveFileEx(%s), last error: %d",
                  info.dest.GetAnsi(), (int)GetLastError());
    }
    if (bScheduled) {
        _bNeedReboot = 1;
        return 1;
    }
    OVLOG(OV_LOG_ERROR, "Uninstall CPackageExecutor::DeployFile()->Failed to Delete file: %s", info.dest.GetAnsi());
    return 0;
}

int32_t CPackageExecutor::CopyFile(const wchar_t* pszSource, const wchar_t* pszDest, bool bMoveSource)
{
    if (!pszSource)
        pszSource = L"";
    if (!pszDest)
        pszDest = L"";
    OVLOG(OV_LOG_INFO, "CPackageExecutor::CopyFile()->Copy file form %s to %s...", Ansi(pszSource).GetAnsi(),
          Ansi(pszDest).GetAnsi());

    // An installer started from the uninstaller's own place would otherwise close
    // itself, move itself aside and then find no source to copy.
    if (IsSameFile(pszSource, pszDest)) {
        OVLOG(OV_LOG_WARNING, "CPackageExecutor::CopyFile()->%s is the source itself, nothing to copy.",
              Ansi(pszDest).GetAnsi());
        return 1;
    }

    SetFileAttributesW(pszDest, FILE_ATTRIBUTE_NORMAL);
    bool bExists = Exists(pszDest);

    // Versions are read only where the rule looks at them.
    VersionNumber destVersion, sourceVersion;
    bool bVersionsRead = HasVersionRule(pszDest) && bExists && ReadVersion(pszDest, destVersion) &&
                         ReadVersion(pszSource, sourceVersion);
    if (DecideCopyAction(pszDest, bVersionsRead ? &sourceVersion : nullptr, bVersionsRead ? &destVersion : nullptr,
                         bExists ? DestinationFree : DestinationMissing) == CopyActionKeepNewer) {
        OVLOG(OV_LOG_WARNING, "CPackageExecutor::CopyFile()->No need to copy file %s.", Ansi(pszSource).GetAnsi());
        return 1;
    }

    if (bExists) {
        SetFileAttributesW(pszDest, FILE_ATTRIBUTE_NORMAL);
        // Running instances of an executable being replaced are closed first; never
        // this process itself.
        if (HasExeExtension(pszDest) && !IsOwnExecutable(pszDest))
            KillProcess(pszDest);
        if (!DeleteFileW(pszDest)) {
            DWORD dwError = GetLastError();
            OVLOG(OV_LOG_WARNING, "CPackageExecutor::CopyFile()->Failed to call DeleteFile(%s), last error: %d.",
                  Ansi(pszDest).GetAnsi(), (int)dwError);
            if (dwError == ERROR_ACCESS_DENIED) {
                if (CopyInUseNeedsRestart(pszDest))
                    _bNeedReboot = 1;
                DelayDeleteFile(pszDest);
            }
        }
    }

    if (Exists(pszDest)) {
        // Still in place: locked, and it could not be moved off the folder. Renamed
        // within its folder it frees the name for the new file.
        CStringW strDiscard;
        if (!FindDiscardName(pszDest, strDiscard)) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::CopyFile()->No free name to discard %s under.",
                  Ansi(pszDest).GetAnsi());
            SetLastError(ERROR_FILE_EXISTS);
            return 0;
        }
        if (_wrename(pszDest, strDiscard) != 0) {
            OVLOG(OV_LOG_WARNING, "CPackageExecutor::CopyFile()->Failed to rename %s to %s, last error: %d.",
                  Ansi(pszDest).GetAnsi(), Ansi(strDiscard).GetAnsi(), (int)GetLastError());
        } else if (!MoveFileExW(strDiscard, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            OVLOG(OV_LOG_WARNING,
                  "CPackageExecutor::CopyFile()->Failed to schedule %s for deletion at restart, last error: %d.",
                  Ansi(strDiscard).GetAnsi(), (int)GetLastError());
        }
    }

    OVLOG(OV_LOG_INFO, "CPackageExecutor::CopyFile()->Copy, %s->%s.", Ansi(pszSource).GetAnsi(),
          Ansi(pszDest).GetAnsi());
    BOOL bCopied = bMoveSource ? MoveFileExW(pszSource, pszDest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                               : ::CopyFileW(pszSource, pszDest, FALSE);
    if (!bCopied) {
        DWORD dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::CopyFile()->Failed to copy file form %s to %s! Last error: %d.",
              Ansi(pszSource).GetAnsi(), Ansi(pszDest).GetAnsi(), (int)dwError);
        SetLastError(dwError);
    }
    return bCopied;
}
