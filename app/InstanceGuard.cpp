// One installer per product at a time: a named mutex after the product code of
// the language file marks a running instance.
#include <string.h>

#include "app/Vantor.h"
#include "config/UIConfig.h"
#include "log/KernelObject.h"
#include "log/OvLog.h"

namespace {

// "\Mutex" + product code, in the namespace of the kernel-object naming rule.
bool BuildGuardName(char (&szName)[OV_OBJECT_NAME_SIZE])
{
    wchar_t szProductCode[128] = {0};
    int32_t nCapacity = 128;
    GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szProductCode, nCapacity);
    char szCode[128] = {0};
    WideCharToMultiByte(CP_ACP, 0, szProductCode, -1, szCode, sizeof(szCode), nullptr, nullptr);
    szCode[sizeof(szCode) - 1] = '\0';
    return BuildKernelObjectName(szCode, OV_KIND_MUTEX, szName, OV_OBJECT_NAME_SIZE) == 0;
}

}  // namespace

BOOL CVantorApp::IsInstanceRunning(int32_t& bRunning)
{
    char szName[OV_OBJECT_NAME_SIZE] = {0};
    if (!BuildGuardName(szName))
        return FALSE;
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, szName);
    if (!hMutex)
        return FALSE;
    CloseHandle(hMutex);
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
    bool bHaveSD = BuildEveryoneSD(&sd, &pAcl);
    OVLOG(OV_LOG_INFO, "CVantorApp::CreateInstanceGuard()->Guard: %s", szName);
    HANDLE hMutex = CreateMutexA(bHaveSD ? &sa : nullptr, FALSE, szName);
    DWORD dwError = GetLastError();
    if (pAcl)
        HeapFree(GetProcessHeap(), 0, pAcl);
    // Creating and finding are one step, so two instances started at the same instant
    // cannot both go on. A guard this process may not open belongs to another instance too.
    if (hMutex && dwError == ERROR_ALREADY_EXISTS) {
        CloseHandle(hMutex);
        hMutex = nullptr;
    }
    if (!hMutex) {
        if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_ACCESS_DENIED) {
            if (pbRunning)
                *pbRunning = 1;
            OVLOG(OV_LOG_INFO, "CVantorApp::CreateInstanceGuard()->Another instance holds the guard, last error: %d.",
                  (int)dwError);
        } else {
            OVLOG(OV_LOG_ERROR, "CVantorApp::CreateInstanceGuard()->CreateMutexA failed, last error: %d.",
                  (int)dwError);
        }
        return FALSE;
    }
    SetLowIntegrityLabel(hMutex);
    _hInstanceGuard = hMutex;
    return TRUE;
}
