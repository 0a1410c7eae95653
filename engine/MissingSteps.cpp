// Steps of the engine that this build does not have yet: the registry entry and
// installed-version check, the shortcuts and the undeployment. Each says so in the
// trace log and reports failure where it has a result, so that no sequence claims
// work that was not done.
#include "engine/PackageExecutor.h"

#include "log/OvLog.h"

#define MISSING_STEP(name) OVLOG(OV_LOG_ERROR, "CPackageExecutor::" name "()->This step is not available in this build.")

int32_t CPackageExecutor::SetRegistry(int32_t nDirection)
{
    (void)nDirection;
    MISSING_STEP("SetRegistry");
    return 0;
}

int32_t CPackageExecutor::RemoveAutoRunValue()
{
    MISSING_STEP("RemoveAutoRunValue");
    return 0;
}

int32_t CPackageExecutor::CheckEnviroment(int32_t* pnCode)
{
    (void)pnCode;
    MISSING_STEP("CheckEnviroment");
    return 0;
}

int32_t CPackageExecutor::ReadInstalledLanguage(int32_t* pnLanguage)
{
    (void)pnLanguage;
    MISSING_STEP("ReadInstalledLanguage");
    return 0;
}

int32_t CPackageExecutor::ReadRegistryValue(HKEY hRoot, const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                            DWORD dwType, void* pData, DWORD* pdwSize, int32_t nView)
{
    (void)hRoot, (void)pszSubKey, (void)pszValueName, (void)dwType, (void)pData, (void)pdwSize, (void)nView;
    MISSING_STEP("ReadRegistryValue");
    return 0;
}

int32_t CPackageExecutor::ApplyShortcuts(int32_t nDirection)
{
    (void)nDirection;
    MISSING_STEP("ApplyShortcuts");
    return 0;
}

int32_t CPackageExecutor::SetShortcut()
{
    MISSING_STEP("SetShortcut");
    return 0;
}

int32_t CPackageExecutor::DeleteShortcuts()
{
    MISSING_STEP("DeleteShortcuts");
    return 0;
}

int32_t CPackageExecutor::DeleteShortcutsAllLanguages()
{
    MISSING_STEP("DeleteShortcutsAllLanguages");
    return 0;
}

void CPackageExecutor::CreateShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
                                      const wchar_t* pszTarget, const wchar_t* pszIcon, int nCsidl, int nIconIndex,
                                      const wchar_t* pszArguments)
{
    (void)pszShortCutSubDir, (void)pszShortcutFileName, (void)pszTarget, (void)pszIcon, (void)nCsidl,
        (void)nIconIndex, (void)pszArguments;
    MISSING_STEP("CreateShortcut");
}

void CPackageExecutor::RemoveShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName, int nCsidl)
{
    (void)pszShortCutSubDir, (void)pszShortcutFileName, (void)nCsidl;
    MISSING_STEP("RemoveShortcut");
}

void CPackageExecutor::NotifyShellChange()
{
    MISSING_STEP("NotifyShellChange");
}

// Returns 0 so that an uninstallation reports failure instead of files it never removed.
int32_t CPackageExecutor::UndeployFiles()
{
    MISSING_STEP("UndeployFiles");
    return 0;
}
