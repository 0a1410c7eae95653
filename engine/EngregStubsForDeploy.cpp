// Link stand-ins for the registration and process-control steps, which are built on
// another branch. This file goes when those sources arrive.
#include "engine/PackageExecutor.h"

#include "log/OvLog.h"

// The name must be a string literal, because it is joined at compile time to the fixed text before
// OVLOG sees it; each call logs one error line naming the member.
#define NOT_BUILT(name) OVLOG(OV_LOG_ERROR, name "->not built in this branch.")

// Returns 0, which under the header's contract means regsvr32 was not started; tests can replace
// this call through SetRegisterFileOverride.
int32_t RegisterFile(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    (void)pszPath, (void)is64Bit, (void)nRegister;
    NOT_BUILT("CPackageExecutor::RegisterFile()");
    return 0;
}

int32_t CPackageExecutor::KillProcess(const wchar_t* pszPath)
{
    (void)pszPath;
    NOT_BUILT("CPackageExecutor::KillProcess()");
    return 0;
}

// A null window means that no window was found for the process.
HWND CPackageExecutor::FindProcessWindow(DWORD dwProcessId)
{
    (void)dwProcessId;
    NOT_BUILT("CPackageExecutor::FindProcessWindow()");
    return nullptr;
}

int32_t CPackageExecutor::GetManagerToolPath(CStringW& strPath)
{
    (void)strPath;
    NOT_BUILT("CPackageExecutor::GetManagerToolPath()");
    return 0;
}

// Install and Uninstall call this first and ignore its result, so both sequences go on with any
// running applications left open.
int32_t CPackageExecutor::CloseAppBeforeInstallation()
{
    NOT_BUILT("CPackageExecutor::CloseAppBeforeInstallation()");
    return 0;
}

int32_t CPackageExecutor::StartAppAfterInstallation()
{
    NOT_BUILT("CPackageExecutor::StartAppAfterInstallation()");
    return 0;
}

int32_t CPackageExecutor::OpenUrl(const wchar_t* pszUrl)
{
    (void)pszUrl;
    NOT_BUILT("CPackageExecutor::OpenUrl()");
    return 0;
}

int32_t CPackageExecutor::OpenUrlWhenInstalled()
{
    NOT_BUILT("CPackageExecutor::OpenUrlWhenInstalled()");
    return 0;
}

// Install calls this last, before reporting 100; Uninstall calls it after file-system redirection
// is restored. Here it only logs.
void CPackageExecutor::RebuildIconCache()
{
    NOT_BUILT("CPackageExecutor::RebuildIconCache()");
}
