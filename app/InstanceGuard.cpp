// One installer per product at a time: a named mutex after the product code of
// the language file marks a running instance. Only an administrator can make the guard
// (it lives in a namespace only administrators may use, or, where the system has no
// private namespaces, it is owned by Administrators), so that no other program of the
// session can stop every installation by taking its name first.
#include <string.h>

#include "app/Vantor.h"
#include "config/UIConfig.h"
#include "log/KernelObject.h"
#include "log/OvLog.h"

namespace {

// "\Mutex" + product code, in the administrators' namespace of the kernel-object naming.
bool BuildGuardName(char (&szName)[OV_OBJECT_NAME_SIZE])
{
    wchar_t szProductCode[128] = {0};
    int32_t nCapacity = 128;
    GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szProductCode, nCapacity);
    char szCode[128] = {0};
    WideCharToMultiByte(CP_ACP, 0, szProductCode, -1, szCode, sizeof(szCode), nullptr, nullptr);
    szCode[sizeof(szCode) - 1] = '\0';
    return BuildAdminObjectName(szCode, OV_KIND_MUTEX, szName, OV_OBJECT_NAME_SIZE) == 0;
}

// Whether an existing object of the guard's name is the guard of another instance: an
// installer runs elevated and gives its guard to Administrators. Anything else took the
// name to block the installation and is logged and passed over.
bool IsGuardOfAnInstaller(HANDLE hMutex, const char* pszName, const char* pszCaller)
{
    char szOwner[192] = {0};
    if (hMutex && IsAdminOwned(hMutex, szOwner, sizeof(szOwner)))
        return true;
    OVLOG(OV_LOG_WARNING, "CVantorApp::%s()->%s is not an installer's guard (owner: %s); going on without it.",
          pszCaller, pszName, hMutex ? szOwner : "unreadable");
    return false;
}

}  // namespace

BOOL CVantorApp::IsInstanceRunning(int32_t& bRunning)
{
    char szName[OV_OBJECT_NAME_SIZE] = {0};
    if (!BuildGuardName(szName))
        return FALSE;
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE | READ_CONTROL, FALSE, szName);
    if (!hMutex) {
        // A guard of an installer lets everyone read it: one that may not be read is not one.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            IsGuardOfAnInstaller(nullptr, szName, "IsInstanceRunning");
        return FALSE;
    }
    const bool bInstaller = IsGuardOfAnInstaller(hMutex, szName, "IsInstanceRunning");
    CloseHandle(hMutex);
    if (!bInstaller)
        return FALSE;
    bRunning = 1;
    return TRUE;
}

BOOL CVantorApp::CreateInstanceGuard(int32_t* pbRunning)
{
    char szName[OV_OBJECT_NAME_SIZE] = {0};
    if (!BuildGuardName(szName))
        return FALSE;
    SECURITY_DESCRIPTOR sd;
    PACL pAcl = nullptr;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), &sd, FALSE};
    const bool bHaveSD = BuildEveryoneSD(&sd, &pAcl);
    const bool bAdminOwner = bHaveSD && SetAdminOwner(&sd);
    OVLOG(OV_LOG_INFO, "CVantorApp::CreateInstanceGuard()->Guard: %s", szName);
    HANDLE hMutex = CreateMutexA(bHaveSD ? &sa : nullptr, FALSE, szName);
    DWORD dwError = GetLastError();
    if (!hMutex && bAdminOwner && dwError == ERROR_INVALID_OWNER) {
        // A token that may not give Administrators an object still makes a guard, which
        // the other instances will not trust; they go on as this one would.
        OVLOG(OV_LOG_WARNING, "CVantorApp::CreateInstanceGuard()->Administrators cannot own the guard, last error: "
              "%d; it is made with the default owner.", (int)dwError);
        SetSecurityDescriptorOwner(&sd, nullptr, FALSE);
        hMutex = CreateMutexA(&sa, FALSE, szName);
        dwError = GetLastError();
    }
    if (pAcl)
        HeapFree(GetProcessHeap(), 0, pAcl);
    if (hMutex && dwError != ERROR_ALREADY_EXISTS) {
        SetLowIntegrityLabel(hMutex);
        _hInstanceGuard = hMutex;
        return TRUE;
    }

    // Creating and finding are one step, so two instances started at the same instant
    // cannot both go on. Another instance's guard may refuse the full access that
    // creating asks for; it still lets everyone read its owner.
    if (!hMutex && dwError != ERROR_ACCESS_DENIED) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::CreateInstanceGuard()->CreateMutexA failed, last error: %d.", (int)dwError);
        return FALSE;
    }
    if (!hMutex)
        hMutex = OpenMutexA(SYNCHRONIZE | READ_CONTROL, FALSE, szName);
    const bool bInstaller = IsGuardOfAnInstaller(hMutex, szName, "CreateInstanceGuard");
    if (hMutex)
        CloseHandle(hMutex);
    if (bInstaller) {
        if (pbRunning)
            *pbRunning = 1;
        OVLOG(OV_LOG_INFO, "CVantorApp::CreateInstanceGuard()->Another instance holds the guard, last error: %d.",
              (int)dwError);
    }
    return FALSE;
}
