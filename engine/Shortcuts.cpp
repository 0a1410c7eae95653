// Shell shortcuts for all users: a Start-menu sub-folder with the managed tool and the
// uninstaller, and up to two desktop shortcuts to the managed tool. Their names are
// texts of the language file, so removal walks all three languages.
#include <shlobj.h>
#include <wchar.h>

#include <string>

#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "engine/Shortcuts.h"
#include "engine/StepSupport.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "util/Utils.h"

namespace {

const int32_t TEXT_CHARS = 256;
const int32_t DESKTOP_TOOL_SHORTCUT = 0x4;
const int32_t DESKTOP_PRODUCT_SHORTCUT = 0x8;
const DWORD REMOVAL_SETTLE_MS = 200;
const size_t MAX_PATH_CHARS = MAX_PATH - 1;
// Removal visits the language files in this order, then selects the current one again.
const int32_t LANGUAGES[] = {0, 2, 1};

bool GetSpecialFolder(int nCsidl, std::wstring& strFolder)
{
    wchar_t szFolder[MAX_PATH] = {0};
    if (!SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE))
        return false;
    strFolder = szFolder;
    return true;
}

// A text of the language file with ".lnk" appended; empty when the text is, so that
// an empty name is refused rather than turned into ".lnk".
std::wstring LinkName(const wchar_t* pszName)
{
    return pszName[0] ? std::wstring(pszName) + L".lnk" : std::wstring();
}

std::wstring WithTrailingBackslash(std::wstring strPath)
{
    if (strPath.empty() || strPath.back() != L'\\')
        strPath += L'\\';
    return strPath;
}

// The first component of a sub-folder path, with a backslash: "Vendor\" of "Vendor\Product\".
std::wstring TopLevelOf(const wchar_t* pszSubDir)
{
    std::wstring strSubDir(pszSubDir);
    while (!strSubDir.empty() && strSubDir.back() == L'\\')
        strSubDir.pop_back();
    return strSubDir.substr(0, strSubDir.find(L'\\')) + L"\\";
}

// The Start-menu sub-folder and its top-level folder under the Programs folder, both
// with a trailing backslash. Both must lie inside the Programs folder: the removal
// empties the one and, when it holds no file, the other.
bool MenuFolders(const std::wstring& strPrograms, const wchar_t* pszSubDir, std::wstring& strSubFolder,
                 std::wstring& strTopFolder)
{
    if (!IsPathBelow(strPrograms.c_str(), pszSubDir, strSubFolder) ||
        !IsPathBelow(strPrograms.c_str(), TopLevelOf(pszSubDir).c_str(), strTopFolder))
        return false;
    strSubFolder = WithTrailingBackslash(strSubFolder);
    return true;
}

// The folder a shortcut goes into: the special folder, a backslash and the sub-folder,
// which must lie inside the special folder when it is given.
bool ShortcutFolder(const std::wstring& strSpecial, const wchar_t* pszSubDir, std::wstring& strFolder)
{
    if (!pszSubDir || !pszSubDir[0]) {
        strFolder = strSpecial + L"\\";
        return true;
    }
    if (!IsPathBelow(strSpecial.c_str(), pszSubDir, strFolder))
        return false;
    strFolder = WithTrailingBackslash(strFolder);
    return true;
}

// The Start-menu folders of the sub-folder (see MenuFolders), or, logged as pszMethod of
// CPackageExecutor, why there are none; pszRefusal ends the message about a refused one.
ShortcutPathResult MenuFoldersOrLog(const char* pszMethod, const char* pszRefusal, const wchar_t* pszSubDir,
                                    std::wstring& strSubFolder, std::wstring& strTopFolder)
{
    std::wstring strPrograms;
    if (!GetSpecialFolder(CSIDL_COMMON_PROGRAMS, strPrograms)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::%s()->Failed to call SHGetSpecialFolderPath, last error: %d.", pszMethod,
              (int)GetLastError());
        return ShortcutPathNoFolder;
    }
    if (!MenuFolders(strPrograms, pszSubDir, strSubFolder, strTopFolder)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::%s()->Refused shortcut folder '%S': %s", pszMethod, pszSubDir,
              pszRefusal);
        return ShortcutPathRefused;
    }
    return ShortcutPathReady;
}

// GetShortcutPath for CreateShortcut and RemoveShortcut: false after logging, as
// pszMethod, why there is no path; pszRefusal ends the message about a refused one.
bool ShortcutPathOrLog(const char* pszMethod, const char* pszRefusal, int nCsidl, const wchar_t* pszSubDir,
                       const wchar_t* pszFileName, std::wstring& strFolder, std::wstring& strLink)
{
    switch (GetShortcutPath(nCsidl, pszSubDir, pszFileName, strFolder, strLink)) {
    case ShortcutPathReady:
        return true;
    case ShortcutPathNoFolder:
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::%s()->Failed to call SHGetSpecialFolderPath, last error: %d.", pszMethod,
              (int)GetLastError());
        return false;
    case ShortcutPathRefused:
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::%s()->Refused shortcut '%S' in '%S': %s", pszMethod,
              pszFileName ? pszFileName : L"", pszSubDir ? pszSubDir : L"", pszRefusal);
        return false;
    }
    return false;
}

}  // namespace

bool ListShortcuts(const wchar_t* pszProgramFilesDir, std::vector<CPlannedShortcut>& shortcuts)
{
    shortcuts.clear();
    int32_t nBits = 0;
    GetUIConfig()->GetConst(L"SetShortcut", nBits, 0);
    wchar_t szSubDir[TEXT_CHARS];
    wchar_t szToolName[TEXT_CHARS];
    wchar_t szToolTarget[TEXT_CHARS];
    wchar_t szUninstallName[TEXT_CHARS];
    wchar_t szUninstallTarget[TEXT_CHARS];
    wchar_t szProductName[TEXT_CHARS];
    LookupUIString(L"IDS_SHORT_CUT_PATH", szSubDir, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_MANAGER_TOOL", szToolName, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL", szToolTarget, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_UNINSTALL", szUninstallName, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", szUninstallTarget, TEXT_CHARS);
    LookupUIString(L"IDS_PRODUCT_NAME", szProductName, TEXT_CHARS);

    // No sub-folder: the product has no shortcuts at all.
    if (!szSubDir[0])
        return false;
    std::wstring strSubFolder;
    std::wstring strTopFolder;
    if (MenuFoldersOrLog("SetShortcut", "no shortcut is created!", szSubDir, strSubFolder, strTopFolder) !=
        ShortcutPathReady)
        return false;

    const std::wstring strBase = pszProgramFilesDir ? pszProgramFilesDir : L"";
    const std::wstring strToolTarget = strBase + szToolTarget;
    const std::wstring strUninstallTarget = strBase + szUninstallTarget;
    const std::wstring strToolLink = LinkName(szToolName);
    shortcuts.push_back({CSIDL_COMMON_PROGRAMS, szSubDir, strToolLink, strToolTarget, false, false});
    if (nBits & DESKTOP_TOOL_SHORTCUT)
        shortcuts.push_back({CSIDL_COMMON_DESKTOPDIRECTORY, L"", strToolLink, strToolTarget, false, true});
    shortcuts.push_back({CSIDL_COMMON_PROGRAMS, szSubDir, LinkName(szUninstallName), strUninstallTarget, false, false});
    if (nBits & DESKTOP_PRODUCT_SHORTCUT)
        shortcuts.push_back({CSIDL_COMMON_DESKTOPDIRECTORY, L"", LinkName(szProductName), strToolTarget, true, false});
    return true;
}

ShortcutPathResult GetShortcutPath(int nCsidl, const wchar_t* pszSubDir, const wchar_t* pszFileName,
                                   std::wstring& strFolder, std::wstring& strLink)
{
    strFolder.clear();
    strLink.clear();
    std::wstring strSpecial;
    if (!GetSpecialFolder(nCsidl, strSpecial))
        return ShortcutPathNoFolder;
    if (!ShortcutFolder(strSpecial, pszSubDir, strFolder) || !IsPlainName(pszFileName) ||
        strFolder.size() + wcslen(pszFileName) > MAX_PATH_CHARS) {
        strFolder.clear();
        return ShortcutPathRefused;
    }
    strLink = strFolder + pszFileName;
    return ShortcutPathReady;
}

int32_t CPackageExecutor::ApplyShortcuts(int32_t nDirection)
{
    CFsRedirectionOn redirection;
    int32_t nResult = 0;
    if (nDirection == DirectionInstall) {
        DeleteShortcutsAllLanguages();
        nResult = SetShortcut();
    } else if (nDirection == DirectionUninstall) {
        DeleteShortcutsAllLanguages();
        nResult = 1;
    }
    NotifyShellChange();
    return nResult;
}

int32_t CPackageExecutor::DeleteShortcutsAllLanguages()
{
    CPackageParser* pParser = GetPackageParser();
    int32_t nCurrent = 0;
    pParser->GetLanguage(nCurrent);
    for (int32_t nLanguage : LANGUAGES) {
        pParser->GetInstallCfgFile(nLanguage);
        DeleteShortcuts();
    }
    pParser->GetInstallCfgFile(nCurrent);
    return 1;
}

int32_t CPackageExecutor::SetShortcut()
{
    CFsRedirectionOn redirection;
    std::vector<CPlannedShortcut> shortcuts;
    if (!ListShortcuts(_strProgramFilesDir, shortcuts))
        return 0;
    for (const CPlannedShortcut& shortcut : shortcuts) {
        if (shortcut.bDesktopTool)
            OVLOG(OV_LOG_INFO, "CPackageExecutor::SetShortcut()->Set Desktop shortcut for %S!",
                  shortcut.strTarget.c_str());
        CreateShortcut(shortcut.strSubDir.c_str(), shortcut.strFileName.c_str(), shortcut.strTarget.c_str(), nullptr,
                       shortcut.nCsidl, 0, shortcut.bEmptyArguments ? L"" : nullptr);
    }
    return 1;
}

int32_t CPackageExecutor::DeleteShortcuts()
{
    CFsRedirectionOn redirection;
    int32_t nBits = 0;
    GetUIConfig()->GetConst(L"SetShortcut", nBits, 0);
    wchar_t szSubDir[TEXT_CHARS];
    wchar_t szToolName[TEXT_CHARS];
    wchar_t szPageName[TEXT_CHARS];
    LookupUIString(L"IDS_SHORT_CUT_PATH", szSubDir, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_MANAGER_TOOL", szToolName, TEXT_CHARS);
    LookupUIString(L"IDS_SHORT_CUT_EBANK_PAGE", szPageName, TEXT_CHARS);

    if (!szSubDir[0])
        return 0;
    std::wstring strSubFolder;
    std::wstring strTopFolder;
    const ShortcutPathResult menu =
        MenuFoldersOrLog("DeleteShortcuts", "it is not removed!", szSubDir, strSubFolder, strTopFolder);
    if (menu == ShortcutPathNoFolder)
        return 0;
    // A refused sub-folder is left alone; the desktop shortcuts still go.
    if (menu == ShortcutPathReady) {
        // A folder that is not there is left alone: removing it would only schedule a
        // deletion at restart, and every installation would leave one behind.
        if (IsDirectory(strSubFolder.c_str())) {
            OVLOG(OV_LOG_INFO, "delete %S.", strSubFolder.c_str());
            DeleteFolderFiles(strSubFolder.c_str());
            FindFiles(strSubFolder.c_str());
            // The shell lets go of a deleted menu folder a moment later; the top folder
            // is judged once it has gone (or the wait is up). With nothing deleted there
            // is nothing to wait for (three languages, two of them usually without a
            // folder, at every install and removal).
            WaitUntilGone(strSubFolder.c_str(), REMOVAL_SETTLE_MS);
        }
        if (IsDirectory(strTopFolder.c_str())) {
            if (IsEmptyDirectory(strTopFolder.c_str())) {
                OVLOG(OV_LOG_INFO, "delete %S.", strTopFolder.c_str());
                DeleteFolderFiles(strTopFolder.c_str());
            } else {
                OVLOG(OV_LOG_WARNING, "%S is not empty!", strTopFolder.c_str());
            }
        }
    }

    if (nBits & DESKTOP_TOOL_SHORTCUT)
        RemoveShortcut(L"", LinkName(szToolName).c_str(), CSIDL_COMMON_DESKTOPDIRECTORY);
    if (nBits & DESKTOP_PRODUCT_SHORTCUT)
        RemoveShortcut(L"", LinkName(szPageName).c_str(), CSIDL_COMMON_DESKTOPDIRECTORY);
    return 1;
}

void CPackageExecutor::CreateShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
                                      const wchar_t* pszTarget, const wchar_t* pszIcon, int nCsidl, int nIconIndex,
                                      const wchar_t* pszArguments)
{
    if (!pszShortCutSubDir)
        pszShortCutSubDir = L"";
    OVLOG(OV_LOG_INFO, "CPackageExecutor::CreateShortcut()->pszShortCutSubDir: %S, pszShortcutFileName: %S, csidl: %d",
          pszShortCutSubDir, pszShortcutFileName ? pszShortcutFileName : L"", nCsidl);
    if (!pszTarget)
        return;
    CFsRedirectionOn redirection;
    std::wstring strFolder;
    std::wstring strLink;
    if (!ShortcutPathOrLog("CreateShortcut", "it is not created!", nCsidl, pszShortCutSubDir, pszShortcutFileName,
                           strFolder, strLink))
        return;
    CreateDirectoryPath(strFolder.c_str());

    // A thread that runs COM in another model already can still use the link object.
    HRESULT hrInit = CoInitialize(nullptr);
    if (FAILED(hrInit) && hrInit != RPC_E_CHANGED_MODE) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::CreateShortcut()->Failed to call CoInitialize, last error: %d.",
              (int)hrInit);
        return;
    }
    IShellLinkW* pLink = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&pLink));
    if (FAILED(hr)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::CreateShortcut()->Failed to call CoCreateInstance, last error: %d.",
              (int)hr);
    } else {
        const std::wstring strTarget(pszTarget);
        const size_t iSlash = strTarget.rfind(L'\\');
        const std::wstring strWorkingDir = iSlash == std::wstring::npos ? std::wstring() : strTarget.substr(0, iSlash);
        pLink->SetPath(pszTarget);
        pLink->SetWorkingDirectory(strWorkingDir.c_str());
        pLink->SetShowCmd(SW_SHOW);
        hr = pLink->SetIconLocation(pszIcon ? pszIcon : pszTarget, nIconIndex);
        if (FAILED(hr))
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::CreateShortcut()->Failed to call SetIconLocation, last error: %d.",
                  (int)hr);
        if (pszArguments) {
            hr = pLink->SetArguments(pszArguments);
            if (FAILED(hr))
                OVLOG(OV_LOG_ERROR, "CPackageExecutor::CreateShortcut()->Failed to call SetArguments, last error: %d.",
                      (int)hr);
        }
        IPersistFile* pFile = nullptr;
        if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile)))) {
            hr = pFile->Save(strLink.c_str(), TRUE);
            if (FAILED(hr))
                OVLOG(OV_LOG_ERROR, "CPackageExecutor::CreateShortcut()->Failed to call Save, last error: %d.", (int)hr);
            pFile->Release();
        }
        pLink->Release();
    }
    if (SUCCEEDED(hrInit))
        CoUninitialize();
}

void CPackageExecutor::RemoveShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName, int nCsidl)
{
    CFsRedirectionOn redirection;
    std::wstring strFolder;
    std::wstring strLink;
    if (!ShortcutPathOrLog("RemoveShortcut", "it is not removed!", nCsidl, pszShortCutSubDir, pszShortcutFileName,
                           strFolder, strLink))
        return;
    if (!DeleteFileW(strLink.c_str())) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION)
            DelayDeleteFile(strLink.c_str());
    }
}

void CPackageExecutor::NotifyShellChange()
{
    CFsRedirectionOn redirection;
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
