// The file step of uninstallation: every configured file, then the installer's own
// copy at the uninstaller location, then the product's install folder.
#include <wchar.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine/Deployment.h"
#include "engine/LeftoverSweep.h"
#include "engine/PackageExecutor.h"
#include "engine/PlacedFiles.h"
#include "engine/StepSupport.h"
#include "log/OvLog.h"
#include "util/Utils.h"
#include "util/WorkArea.h"

namespace {

const DWORD AFTER_UNINSTALLER_MS = 50;
const DWORD AFTER_FOLDER_MS = 100;

// Names of the kept entries (full paths) that lie directly in the folder (given with
// its trailing backslash).
std::vector<std::wstring> KeptNamesIn(const std::vector<std::wstring>& kept, const std::wstring& strFolder)
{
    std::vector<std::wstring> names;
    const std::wstring strFullFolder = FullPathOf(strFolder);
    for (const std::wstring& strKept : kept) {
        const std::wstring strFile = FullPathOf(strKept);
        const size_t iSlash = strFile.rfind(L'\\');
        if (iSlash != std::wstring::npos && !_wcsicmp(strFile.substr(0, iSlash).c_str(), strFullFolder.c_str()))
            names.push_back(strFile.substr(iSlash + 1));
    }
    return names;
}

// The files directly in the folder, as DeleteFolderFiles deletes them, but for the
// names kept; the folder itself stays, since it still holds those. Returns the number
// of files left to the restart.
int DeleteFolderFilesExcept(const std::wstring& strFolder, const std::vector<std::wstring>& keep)
{
    int nLeft = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        bool bKeep = false;
        for (const std::wstring& strName : keep)
            bKeep = bKeep || !_wcsicmp(strName.c_str(), fd.cFileName);
        if (bKeep)
            continue;
        const std::wstring strFile = strFolder + fd.cFileName;
        SetFileAttributesW(strFile.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(strFile.c_str()) && DelayDeleteFile(strFile.c_str()))
            ++nLeft;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nLeft;
}

// The folders below the install folder (its full path, no trailing backslash) that
// held the entries, with every level between an entry and the install folder: the
// installer made them all. Deepest first, so each is empty of its sub-folders by the
// time its turn comes. Entries elsewhere lend no folder.
std::vector<std::wstring> EntryFoldersBelow(const std::vector<const CTextValue*>& dests,
                                            const std::wstring& strFullFolder)
{
    // Thousands of entries share a few folders: each folder is resolved once.
    std::set<std::wstring, NoCaseLess> parents;
    for (const CTextValue* pDest : dests) {
        const std::wstring strDest = pDest->GetWide();
        // Refused destinations were never placed and lend no folder.
        if (!IsFullDestination(strDest.c_str()))
            continue;
        const size_t iSlash = strDest.rfind(L'\\');
        if (iSlash != std::wstring::npos)
            parents.insert(strDest.substr(0, iSlash));
    }
    std::set<std::wstring, NoCaseLess> folders;
    const size_t nBase = strFullFolder.size();
    for (const std::wstring& strParent : parents) {
        std::wstring strFull = FullPathOf(strParent);
        while (strFull.size() > nBase + 1 && strFull[nBase] == L'\\' &&
               !_wcsnicmp(strFull.c_str(), strFullFolder.c_str(), nBase) && folders.insert(strFull).second)
            strFull.resize(strFull.rfind(L'\\'));
    }
    std::vector<std::wstring> ordered(folders.begin(), folders.end());
    // A folder's path is longer than that of any folder above it.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    return ordered;
}

// Removes the emptied folders that held entries. RemoveDirectoryW takes only an empty
// folder, so whatever is left in one (a shared entry, a file the product wrote, a folder
// the product made) keeps it; a link on the way keeps it too, since removing a link
// would take away something the installer did not put there.
void RemoveEmptiedFolders(const std::vector<std::wstring>& folders, const std::wstring& strFullFolder)
{
    for (const std::wstring& strPath : folders) {
        std::wstring strChecked;
        if (!IsPathBelow(strFullFolder.c_str(), strPath.c_str() + strFullFolder.size() + 1, strChecked))
            continue;
        if (RemoveDirectoryW(strPath.c_str())) {
            OVLOG(OV_LOG_INFO, "CPackageExecutor::UndeployFiles()->Removed the emptied folder %S.", strPath.c_str());
            continue;
        }
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_DIR_NOT_EMPTY)
            OVLOG(OV_LOG_INFO, "CPackageExecutor::UndeployFiles()->%S is not empty and stays.", strPath.c_str());
        else if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND)
            OVLOG(OV_LOG_WARNING,
                  "CPackageExecutor::UndeployFiles()->Failed to call RemoveDirectory(%S), last error: %d",
                  strPath.c_str(), (int)dwError);
    }
}

// Deletes a file of the installation's own (the uninstaller, the record); one in use
// goes at the next restart. A folder of that name is not ours and stays. True when the
// file was left to the restart.
bool DeleteOwnFile(const wchar_t* pszPath)
{
    if (IsDirectory(pszPath)) {
        OVLOG(OV_LOG_WARNING, "CPackageExecutor::UndeployFiles()->%S is a folder and stays.", pszPath);
        return false;
    }
    if (DeleteFileW(pszPath))
        return false;
    DWORD dwError = GetLastError();
    return (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION) && DelayDeleteFile(pszPath);
}

// The installed uninstaller runs while the removal deletes it when its quiet run waits
// for the copy that removes the product. It goes into the work area, from where the
// copy's self-deletion takes it once it has ended; only when that fails is it left to
// the restart. True when it was left to the restart.
bool DeleteUninstaller(const wchar_t* pszPath)
{
    if (IsDirectory(pszPath))
        return DeleteOwnFile(pszPath);
    if (DeleteFileW(pszPath))
        return false;
    // A running program refuses its deletion with access denied, but can be moved.
    if (GetLastError() == ERROR_ACCESS_DENIED && ParkInWorkArea(pszPath))
        return false;
    return DeleteOwnFile(pszPath);
}

}  // namespace

int32_t CPackageExecutor::UndeployFiles()
{
    OVLOG(OV_LOG_INFO, "CPackageExecutor::UndeployFiles()");

    CInstallFileInfo uninstaller;
    GetInstallConfig()->GetUninstaller(uninstaller);
    const wchar_t* pszUninstaller = uninstaller.dest.GetWide();
    const bool bUninstallerAccepted = IsFullDestination(pszUninstaller);

    // Only what the product placed is deleted. Without a record (a product installed
    // before records were kept) every entry is, as it always was; a damaged record
    // deletes no more than the paths that could be read from it.
    const std::wstring strRecord = CPlacedFiles::PathBeside(pszUninstaller);
    CPlacedFiles placed;
    const bool bRecorded = !strRecord.empty() && placed.Read(strRecord) != CPlacedFiles::RecordMissing;

    // The first entry that cannot be removed ends the step: DeployFile has said why, and
    // the uninstaller, the record and the folder stay so that the uninstallation can be
    // run again.
    CInstallFileList files;
    GetInstallConfig()->GetFiles(files);
    std::vector<std::wstring> kept;
    CLeftoverSweep sweep;
    for (int i = 0; i < files.GetSize(); ++i) {
        const wchar_t* pszDest = files[i].dest.GetWide();
        const bool bFull = IsFullDestination(pszDest);
        if (bFull && files[i].share)
            kept.push_back(pszDest);
        if (bFull && bRecorded && !placed.Contains(pszDest)) {
            OVLOG(OV_LOG_INFO, "CPackageExecutor::UndeployFiles()->%S was not placed by this product and stays.",
                  pszDest);
            kept.push_back(pszDest);
            continue;
        }
        // A killed run's leftovers would keep the entry's folder from going.
        if (bFull)
            sweep.SweepFolderOf(pszDest);
        if (!DeployFile(files[i], 3))
            return 0;
    }

    // An empty or unusable root would make the install folder Program Files itself,
    // or a folder outside it, whose files would all be deleted.
    wchar_t szRoot[MAX_PATH];
    LookupUIString(L"IDS_INSTALL_PROGRAM_ROOT_PATH", szRoot, MAX_PATH);
    std::wstring strFolder;
    const bool bFolderAccepted = IsPathBelow(_strProgramFilesDir, szRoot, strFolder) && strFolder.size() < MAX_PATH - 1;
    if (bFolderAccepted)
        strFolder += L"\\";
    else
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::UndeployFiles()->Refused install folder '%S': it is not removed!", szRoot);

    OVLOG(OV_LOG_INFO, "delete file: %S", pszUninstaller);
    // The shell's cache files would keep the folder from being removed.
    if (bFolderAccepted)
        DeleteShellCacheFiles(strFolder.substr(0, strFolder.size() - 1).c_str());
    if (bUninstallerAccepted) {
        sweep.SweepFolderOf(pszUninstaller);
        if (DeleteUninstaller(pszUninstaller))
            _bNeedReboot = 1;
        // A deletion another handle holds up would keep the folder; the wait ends as
        // soon as the file is gone.
        WaitUntilGone(pszUninstaller, AFTER_UNINSTALLER_MS);
    } else if (pszUninstaller[0]) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::UndeployFiles()->%S is no full path and is not deleted.", pszUninstaller);
    }
    if (!strRecord.empty()) {
        if (DeleteOwnFile(strRecord.c_str()))
            _bNeedReboot = 1;
        DeleteFileW(CPlacedFiles::TemporaryPath(strRecord).c_str());
    }

    // The folders the entries lived in go when they are empty, so that an install
    // folder holding nothing else is removed now rather than left behind.
    if (bFolderAccepted) {
        const std::wstring strFullFolder = FullPathOf(strFolder);
        std::vector<const CTextValue*> dests;
        dests.reserve(files.GetSize() + 1);
        for (int i = 0; i < files.GetSize(); ++i)
            dests.push_back(&files[i].dest);
        dests.push_back(&uninstaller.dest);
        if (!strFullFolder.empty())
            RemoveEmptiedFolders(EntryFoldersBelow(dests, strFullFolder), strFullFolder);
    }

    // A folder that is not there is left alone rather than scheduled for deletion, and
    // kept files directly in it (shared ones, ones the product did not place) stay with it.
    if (bFolderAccepted && IsDirectory(strFolder.c_str())) {
        OVLOG(OV_LOG_INFO, "delete dir: %S", strFolder.c_str());
        const std::vector<std::wstring> keptNames = KeptNamesIn(kept, strFolder);
        int nLeft = 0;
        if (keptNames.empty()) {
            nLeft = DeleteFolderFiles(strFolder.c_str());
            // The folder's removal settles before the later steps; no longer than it takes.
            WaitUntilGone(strFolder.c_str(), AFTER_FOLDER_MS);
        } else {
            OVLOG(OV_LOG_INFO, "CPackageExecutor::UndeployFiles()->%S keeps %d file(s) of others and stays.",
                  strFolder.c_str(), (int)keptNames.size());
            nLeft = DeleteFolderFilesExcept(strFolder, keptNames);
        }
        // A file in use that is deleted at the next restart keeps the removal from being done before it.
        if (nLeft > 0)
            _bNeedReboot = 1;
    }
    return 1;
}
