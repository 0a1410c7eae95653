// vantor-inspect plan SETUP.EXE [LANGUAGE_ID]
//   what installing with this Setup.exe would change on this machine, decided by the
//   engine's own rules and changing nothing: the version gate's answer, every file with
//   its packaged and installed version and what would become of it, the uninstaller
//   (with its size), the COM registrations, the shortcuts and the registry values. The
//   package is unpacked into a working directory of the inspector's own, as the installer
//   does; installed files are only looked at. LANGUAGE_ID (0, 1 or 2) stands for the choice of
//   the language dialog; without it the system's language is used, as at start-up.
#include <windows.h>
#include <shlobj.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "engine/Deployment.h"
#include "engine/PackageExecutor.h"
#include "engine/PlacedFiles.h"
#include "engine/Registration.h"
#include "engine/RegistryEntry.h"
#include "engine/Shortcuts.h"
#include "package/ExtractRule.h"
#include "package/PackageParser.h"
#include "package/UninstallerImage.h"
#include "tools/consoletool/ConsoleTool.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

namespace {

const uint32_t VERSION_CHARS = 64;
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file version as the engine reads it; empty when there is none.
std::wstring VersionOf(const wchar_t* pszPath)
{
    wchar_t szVersion[VERSION_CHARS] = {0};
    uint32_t u4Capacity = VERSION_CHARS;
    return GetFileVersion(pszPath, szVersion, &u4Capacity) ? szVersion : L"";
}

// Whether the file can be opened with this access while sharing everything; the
// handle is closed at once and the file is neither written nor deleted.
bool CanOpen(const wchar_t* pszPath, DWORD dwAccess, DWORD& dwError)
{
    HANDLE hFile = CreateFileW(pszPath, dwAccess, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        dwError = GetLastError();
        return false;
    }
    CloseHandle(hFile);
    return true;
}

// The destination's state, found without changing it. The rename that parks a file
// needs delete access, which a holder without delete sharing refuses. A running
// program or loaded library grants delete access but refuses writing with a sharing
// violation (and its deletion later with access denied). A holder that shares delete
// but not writing looks the same; it is taken as a file in use.
// dwError is the error of the refused delete access.
DestinationState ProbeDestination(const wchar_t* pszPath, DWORD& dwError)
{
    dwError = 0;
    if (GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES)
        return DestinationMissing;
    if (!CanOpen(pszPath, DELETE, dwError))
        return DestinationHeld;
    DWORD dwWriteError = 0;
    if (!CanOpen(pszPath, FILE_WRITE_DATA, dwWriteError) && dwWriteError == ERROR_SHARING_VIOLATION)
        return DestinationLoaded;
    return DestinationFree;
}

// A refusal that is no sharing violation is named by its error.
std::wstring HeldText(const wchar_t* pszText, DWORD dwError)
{
    if (dwError == ERROR_SHARING_VIOLATION)
        return pszText;
    return L"fail: delete access refused (error " + std::to_wstring(dwError) + L"), it cannot be moved";
}

const wchar_t* FileActionText(FileAction action)
{
    switch (action) {
    case FileActionCreate:
        return L"install";
    case FileActionReplace:
        return L"replace";
    case FileActionKeepNewer:
        return L"keep the newer installed file";
    case FileActionKeepEqual:
        return L"keep the installed file of the same version";
    case FileActionReplaceAtRestart:
        return L"park the file in use, replace it, delete the parked file at restart";
    case FileActionFailHeld:
        return L"fail: held open without delete sharing, it cannot be parked";
    }
    return L"?";
}

const wchar_t* CopyActionText(CopyAction action)
{
    switch (action) {
    case CopyActionCreate:
        return L"install";
    case CopyActionReplace:
        return L"replace";
    case CopyActionCloseAndReplace:
        return L"close its running copies, replace";
    case CopyActionKeepNewer:
        return L"keep the newer installed file";
    case CopyActionReplaceAtRestart:
        return L"move the file in use aside, replace it, delete the old one at restart";
    case CopyActionFailHeld:
        return L"fail: held open without delete sharing, it cannot be replaced";
    }
    return L"?";
}

const wchar_t* GateText(int32_t nCode)
{
    switch (nCode) {
    case 1:
        return L"not installed";
    case 2:
        return L"same";
    case 3:
        return L"older";
    case 4:
        return L"newer";
    }
    return L"?";
}

std::wstring Dash(const std::wstring& strText)
{
    return strText.empty() ? L"-" : strText;
}

// Rows of equal columns, each padded to its widest cell but the last.
void PrintTable(const std::vector<std::vector<std::wstring>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        std::wstring strLine = L"  ";
        for (size_t i = 0; i < row.size(); ++i) {
            strLine += row[i];
            if (i + 1 < row.size())
                strLine += std::wstring(widths[i] - row[i].size() + 2, L' ');
        }
        Out(strLine + L"\n");
    }
}

struct CPlan {
    std::wstring strProgramFilesDir;
    std::wstring strManagerTool;
    std::wstring strScratchDir;  // the inspector's own, inside its working directory
    std::vector<std::vector<std::wstring>> files;
    std::vector<std::wstring> registrations;
    bool bRestart = false;
    CPlacedFiles placed;  // the record of earlier runs, which this run's record extends
};

// One file entry as DeployFile would treat it.
void PlanFile(CPlan& plan, int nIndex, const CInstallFileInfo& info)
{
    const wchar_t* pszDest = info.dest.GetWide();
    if (IsSkippedEntry(info.is64Bit, IsNative64Bit() != 0)) {
        plan.files.push_back({L"skip: a 64-bit file on 32-bit Windows", L"-", L"-", pszDest});
        return;
    }
    if (!IsFullDestination(pszDest)) {
        plan.files.push_back({L"fail: the destination is no full path", L"-", L"-", Dash(pszDest)});
        return;
    }
    const std::wstring strPackaged = plan.strScratchDir + std::to_wstring(nIndex);
    if (!GetPackageParser()->GetPackage().ExtractEntry(info.src.GetWide(), strPackaged.c_str())) {
        plan.files.push_back({L"fail: the entry is not in the package", L"-", L"-", pszDest});
        return;
    }
    const std::wstring strPackagedVersion = VersionOf(strPackaged.c_str());
    DeleteFileW(strPackaged.c_str());

    DWORD dwError = 0;
    DestinationState state = ProbeDestination(pszDest, dwError);
    const std::wstring strInstalledVersion = state == DestinationMissing ? L"" : VersionOf(pszDest);
    // The sequence closes the managed tool before it deploys files.
    const bool bToolClosed = state == DestinationLoaded && _wcsicmp(pszDest, plan.strManagerTool.c_str()) == 0;
    if (bToolClosed)
        state = DestinationFree;
    // As in ExtractFile: the rule sees versions only when both could be read.
    const bool bBoth = !strPackagedVersion.empty() && !strInstalledVersion.empty();
    FileAction action = DecideFileAction(info.src.GetWide(), bBoth ? strPackagedVersion.c_str() : nullptr,
                                         bBoth ? strInstalledVersion.c_str() : nullptr,
                                         info.equalVersionNoCopy ? 1 : 0, state);
    std::wstring strAction = action == FileActionFailHeld ? HeldText(FileActionText(action), dwError)
                                                          : std::wstring(FileActionText(action));
    if (bToolClosed)
        strAction += L" (the running managed tool is closed first)";
    // The removal deletes only what the product placed, in this run or an earlier one.
    if ((action == FileActionKeepNewer || action == FileActionKeepEqual) && !plan.placed.Contains(pszDest))
        strAction += L" (not placed by this product: the removal leaves it)";
    plan.files.push_back({strAction, Dash(strPackagedVersion), Dash(strInstalledVersion), pszDest});
    plan.bRestart |= action == FileActionReplaceAtRestart;

    // A kept file is registered again; a failed extraction stops before registration.
    if (info.needRegister && action != FileActionFailHeld) {
        CRegisterCommand command;
        if (GetRegisterCommand(pszDest, info.is64Bit, 1, command) == RegisterCommandReady)
            plan.registrations.push_back(command.strCommandLine);
        else
            plan.registrations.push_back(std::wstring(L"fail: no registration command for ") + pszDest);
    }
}

// The uninstaller Setup.exe carries (strSource, written out for its version), or
// Setup.exe itself when it carries none; the description names it with its size.
bool UninstallerSource(const CPlan& plan, const std::wstring& strSetup, std::wstring& strSource,
                       std::wstring& strWhat)
{
    HMODULE hModule = LoadLibraryExW(strSetup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const void* pData = nullptr;
    DWORD dwSize = 0;
    const bool bEmbedded = hModule && FindUninstallerImage(hModule, pData, dwSize);
    if (bEmbedded) {
        CreateDirectoryW(plan.strScratchDir.c_str(), nullptr);
        strSource = plan.strScratchDir + L"Uninstall.exe";
        strWhat = L"the uninstaller, " + std::to_wstring(dwSize) + L" bytes";
        if (WriteUninstallerImage(hModule, strSource.c_str()) != UninstallerWritten)
            strSource.clear();
    }
    if (hModule)
        FreeLibrary(hModule);
    if (bEmbedded)
        return !strSource.empty();
    strSource = strSetup;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(strSetup.c_str(), GetFileExInfoStandard, &data);
    strWhat = L"the uninstaller, a copy of the installer, " + std::to_wstring(data.nFileSizeLow) + L" bytes";
    return true;
}

// The uninstaller put in its place, as PlaceUninstaller would do it.
void PlanUninstaller(CPlan& plan, const std::wstring& strSetup)
{
    CInstallFileInfo uninstaller;
    GetInstallConfig()->GetUninstaller(uninstaller);
    const wchar_t* pszDest = uninstaller.dest.GetWide();
    if (!IsFullDestination(pszDest)) {
        plan.files.push_back({L"fail: the destination is no full path", L"-", L"-",
                              Dash(pszDest) + L" (the uninstaller)"});
        return;
    }
    std::wstring strSource, strWhat;
    if (!UninstallerSource(plan, strSetup, strSource, strWhat)) {
        plan.files.push_back({L"fail: the uninstaller cannot be written out", L"-", L"-",
                              std::wstring(pszDest) + L" (" + strWhat + L")"});
        return;
    }
    const std::wstring strSourceVersion = VersionOf(strSource.c_str());
    if (strSource != strSetup)
        DeleteFileW(strSource.c_str());
    DWORD dwError = 0;
    const DestinationState state = ProbeDestination(pszDest, dwError);
    const std::wstring strInstalledVersion = state == DestinationMissing ? L"" : VersionOf(pszDest);

    VersionNumber source = {0, 0, 0, 0};
    VersionNumber installed = {0, 0, 0, 0};
    const bool bBoth = !strSourceVersion.empty() && !strInstalledVersion.empty();
    if (bBoth) {
        ParseVersion(strSourceVersion.c_str(), &source);
        ParseVersion(strInstalledVersion.c_str(), &installed);
    }
    CopyAction action = DecideCopyAction(pszDest, bBoth ? &source : nullptr, bBoth ? &installed : nullptr, state);
    std::wstring strAction = action == CopyActionFailHeld ? HeldText(CopyActionText(action), dwError)
                                                          : std::wstring(CopyActionText(action));
    if (action == CopyActionReplaceAtRestart && !CopyInUseNeedsRestart(pszDest))
        strAction += L" (no restart asked)";
    plan.files.push_back({strAction, Dash(strSourceVersion), Dash(strInstalledVersion),
                          std::wstring(pszDest) + L" (" + strWhat + L")"});
    plan.bRestart |= action == CopyActionReplaceAtRestart && CopyInUseNeedsRestart(pszDest);
}

void PrintShortcuts(const CPlan& plan)
{
    Out(L"\nShortcuts (those of all three languages are removed first)\n");
    std::vector<CPlannedShortcut> shortcuts;
    if (!ListShortcuts(plan.strProgramFilesDir.c_str(), shortcuts)) {
        Out(L"  none\n");
        return;
    }
    std::vector<std::vector<std::wstring>> rows;
    for (const CPlannedShortcut& shortcut : shortcuts) {
        std::wstring strFolder;
        std::wstring strLink;
        ShortcutPathResult result =
            GetShortcutPath(shortcut.nCsidl, shortcut.strSubDir.c_str(), shortcut.strFileName.c_str(), strFolder, strLink);
        if (result == ShortcutPathNoFolder)
            strLink = L"fail: the shell names no folder for " + shortcut.strFileName;
        else if (result == ShortcutPathRefused)
            strLink = L"refused: " + shortcut.strSubDir + shortcut.strFileName;
        std::wstring strTarget = L"-> " + shortcut.strTarget;
        if (shortcut.bEmptyArguments)
            strTarget += L" (empty arguments)";
        rows.push_back({strLink, strTarget});
    }
    PrintTable(rows);
}

void PrintRegistry(const CPlan& plan)
{
    Out(L"\nRegistry values\n");
    CUninstallEntry entry;
    switch (ListUninstallEntry(plan.strProgramFilesDir.c_str(), entry)) {
    case UninstallEntryReady:
        break;
    case UninstallEntryRefusedCode:
        Out(L"  none: the product code '" + entry.strCode + L"' is refused\n");
        return;
    case UninstallEntryRefusedUninstaller:
        Out(L"  none: the uninstaller path '" + entry.strTarget + L"' is refused\n");
        return;
    }
    Out(L"  HKEY_LOCAL_MACHINE\\" + entry.strKey + L" (32-bit view)\n");
    std::vector<std::vector<std::wstring>> rows;
    for (const CRegistryValue& value : entry.values) {
        if (value.dwType == REG_DWORD)
            rows.push_back({L"  " + value.strName, L"REG_DWORD", std::to_wstring(value.dwData)});
        else
            rows.push_back({L"  " + value.strName, L"REG_SZ", value.strText});
    }
    PrintTable(rows);
}

void PrintGate()
{
    int32_t nCode = 0;
    std::wstring strGate = L"the check fails";
    if (CPackageExecutor::CheckEnviroment(&nCode))
        strGate = GateText(nCode);
    wchar_t szCode[128] = {0};
    wchar_t szPackage[VERSION_CHARS] = {0};
    wchar_t szInstalled[VERSION_CHARS] = {0};
    int32_t nCapacity = 128;
    GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szCode, nCapacity);
    nCapacity = VERSION_CHARS;
    GetUIConfig()->GetString(L"IDS_VERSION", szPackage, nCapacity);
    uint32_t u4Capacity = VERSION_CHARS;
    int bInstalled = 0;
    if (!GetCurrentVersion(szCode, szInstalled, &u4Capacity, &bInstalled) || !bInstalled)
        szInstalled[0] = 0;
    Out(L"  version gate   " + strGate + L" (installed " + Dash(szInstalled) + L", package " + Dash(szPackage) +
        L")\n");
}

// The record of placed files that the installation would extend.
void PrintRecord(CPlan& plan)
{
    CInstallFileInfo uninstaller;
    GetInstallConfig()->GetUninstaller(uninstaller);
    const std::wstring strRecord = CPlacedFiles::PathBeside(uninstaller.dest.GetWide());
    if (strRecord.empty()) {
        Out(L"  placed files   none kept: the uninstaller's place is no full path\n");
        return;
    }
    std::wstring strState;
    switch (plan.placed.Read(strRecord)) {
    case CPlacedFiles::RecordMissing:
        strState = L"none yet";
        break;
    case CPlacedFiles::RecordRead:
        strState = std::to_wstring(plan.placed.Count()) + L" placed earlier";
        break;
    case CPlacedFiles::RecordDamaged:
        strState = L"damaged, " + std::to_wstring(plan.placed.Count()) + L" readable";
        break;
    }
    Out(L"  placed files   " + strRecord + L" (" + strState + L")\n");
}

int RunPlan(const std::vector<std::wstring>& args)
{
    if (args.empty() || args.size() > 2)
        return Fail(L"usage: vantor-inspect plan SETUP.EXE [LANGUAGE_ID]");
    int32_t nLanguage = 1;
    GetSystemLanguageId(&nLanguage);
    if (args.size() == 2) {
        if (args[1] != L"0" && args[1] != L"1" && args[1] != L"2")
            return Fail(L"the language id is 0, 1 or 2, not '" + args[1] + L"'");
        nLanguage = _wtoi(args[1].c_str());
    }
    wchar_t szSetup[MAX_PATH] = {0};
    DWORD dwLength = GetFullPathNameW(args[0].c_str(), MAX_PATH, szSetup, nullptr);
    if (dwLength == 0 || dwLength >= MAX_PATH)
        return Fail(L"'" + args[0] + L"' is no usable path");
    HMODULE hModule = LoadLibraryExW(szSetup, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!hModule)
        return Fail(L"'" + args[0] + L"' cannot be opened as a program");

    CPackageParser* pParser = GetPackageParser();
    if (IsUninstallerImage(hModule)) {
        FreeLibrary(hModule);
        return Fail(L"'" + args[0] + L"' is the uninstaller of an installed product: it does not install");
    }
    pParser->SetResourceModule(hModule);
    BOOL bUnpacked = pParser->Initialize();
    FreeLibrary(hModule);
    if (!bUnpacked) {
        pParser->RemoveExtractDir();
        return Fail(L"'" + args[0] + L"' could not be unpacked: its package or install configuration is missing or damaged");
    }
    pParser->GetInstallCfgFile(nLanguage);
    CInstallFileInfo language;
    GetInstallConfig()->GetLanguageFile(nLanguage, language);

    CPlan plan;
    CPackageExecutor engine(nullptr);
    plan.strProgramFilesDir = engine.GetProgramFilesDir().Str();
    CStringW strTool;
    engine.GetManagerToolPath(strTool);
    plan.strManagerTool = strTool.Str();
    CStringW strExtractDir;
    pParser->GetExtractDir(strExtractDir);
    plan.strScratchDir = strExtractDir.Str() + L"Plan\\";

    Out(std::wstring(L"Plan for ") + szSetup + L"\n");
    const std::wstring strLanguageFile = language.dest.GetWide();
    Out(L"  language       " + std::to_wstring(nLanguage) + L" (" +
        strLanguageFile.substr(strLanguageFile.rfind(L'\\') + 1) + L")\n");
    Out(L"  program files  " + plan.strProgramFilesDir + L"\n");
    PrintGate();
    PrintRecord(plan);

    // Destinations are looked at as the sequence reaches them: with WOW64 file-system
    // redirection suspended, so that the system folder is the native one.
    CInstallFileList files;
    GetInstallConfig()->GetFiles(files);
    const bool bSuspend = IsWow64() != 0;
    if (bSuspend)
        SuspendFsRedirection(true);
    for (int i = 0; i < files.GetSize(); ++i)
        PlanFile(plan, i, files[i]);
    PlanUninstaller(plan, szSetup);
    if (bSuspend)
        SuspendFsRedirection(false);

    Out(L"\nFiles\n");
    plan.files.insert(plan.files.begin(), {L"action", L"package", L"installed", L"destination"});
    PrintTable(plan.files);

    Out(L"\nCOM registrations\n");
    if (plan.registrations.empty())
        Out(L"  none\n");
    for (const std::wstring& strCommand : plan.registrations)
        Out(L"  " + strCommand + L"\n");

    PrintShortcuts(plan);
    PrintRegistry(plan);
    Out(std::wstring(L"\nRestart needed: ") + (plan.bRestart ? L"yes" : L"no") + L"\n");

    pParser->RemoveExtractDir();
    return 0;
}

const bool g_registered = CConsoleTool::Register(
    {L"plan", L"SETUP.EXE [LANGUAGE_ID]   what installing would change here, by the installer's own rules", &RunPlan});

}  // namespace
