#include "util/SystemLibrary.h"

#include <wchar.h>

#include "log/OvLog.h"

namespace {

// What NarrowDllSearch met. It runs before the C runtime starts, so this is plain data
// without a constructor (none could reset it later); the trace gets it once the logger runs.
struct DllSearchOutcome {
    bool bRan;
    bool bHasDefaultDirectories;  // the system has SetDefaultDllDirectories
    bool bDefaultDirectoriesFailed;
    DWORD dwDefaultDirectoriesError;
    bool bDllDirectoryFailed;
    DWORD dwDllDirectoryError;
};
DllSearchOutcome g_dllSearch;

template <typename Fn>
Fn FindSystemFunction(HMODULE hModule, const char* pszFunction)
{
    if (!hModule)
        return nullptr;
    FARPROC pfn = GetProcAddress(hModule, pszFunction);
    if (!pfn)
        OVLOG(OV_LOG_ERROR, "FindSystemFunction()->GetProcAddress failed for %s, last error: %d.", pszFunction,
              (int)GetLastError());
    return reinterpret_cast<Fn>(pfn);
}

// The result of a call whose library or function is missing.
template <typename Result>
Result Unavailable()
{
    SetLastError(ERROR_PROC_NOT_FOUND);
    return Result();
}

HMODULE VersionLibrary()
{
    static const HMODULE hModule = LoadSystemLibrary(L"version.dll");
    return hModule;
}

HMODULE PsapiLibrary()
{
    static const HMODULE hModule = LoadSystemLibrary(L"psapi.dll");
    return hModule;
}

// By name: the activation context of the manifest maps it to the common controls 6.
// The libraries it pulls in that are not KnownDLLs (uxtheme, and msimg32 under Wine's
// uxtheme) are loaded from the system folder first: an import is resolved by name, and
// Wine looks for it beside the program despite the narrowed search, while a module of
// that name already loaded is taken as it is.
HMODULE CommonControlsLibrary()
{
    static const HMODULE hModule = [] {
        LoadSystemLibrary(L"msimg32.dll");
        LoadSystemLibrary(L"uxtheme.dll");
        HMODULE h = LoadLibraryW(L"comctl32.dll");
        if (!h)
            OVLOG(OV_LOG_ERROR, "CommonControlsLibrary()->LoadLibraryW failed for comctl32.dll, last error: %d.",
                  (int)GetLastError());
        return h;
    }();
    return hModule;
}

}  // namespace

void NarrowDllSearch()
{
    g_dllSearch.bRan = true;
    // Unpatched Windows 7 and older releases lack it; the lookup keeps the import table
    // free of it.
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    auto pfnSetDefaultDllDirectories = hKernel32 ? reinterpret_cast<decltype(&::SetDefaultDllDirectories)>(
                                                       GetProcAddress(hKernel32, "SetDefaultDllDirectories"))
                                                 : nullptr;
    if (pfnSetDefaultDllDirectories) {
        g_dllSearch.bHasDefaultDirectories = true;
        if (!pfnSetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            g_dllSearch.bDefaultDirectoriesFailed = true;
            g_dllSearch.dwDefaultDirectoriesError = GetLastError();
        }
    }
    if (!SetDllDirectoryW(L"")) {
        g_dllSearch.bDllDirectoryFailed = true;
        g_dllSearch.dwDllDirectoryError = GetLastError();
    }
}

void LogDllSearchOutcome()
{
    if (!g_dllSearch.bRan)
        return;
    if (!g_dllSearch.bHasDefaultDirectories)
        OVLOG(OV_LOG_WARNING, "NarrowDllSearch()->SetDefaultDllDirectories is not available: DLLs loaded by name "
                              "are searched for beside the program too.");
    if (g_dllSearch.bDefaultDirectoriesFailed)
        OVLOG(OV_LOG_ERROR, "NarrowDllSearch()->SetDefaultDllDirectories failed, last error: %d.",
              (int)g_dllSearch.dwDefaultDirectoriesError);
    if (g_dllSearch.bDllDirectoryFailed)
        OVLOG(OV_LOG_ERROR, "NarrowDllSearch()->SetDllDirectoryW failed, last error: %d.",
              (int)g_dllSearch.dwDllDirectoryError);
}

HMODULE LoadSystemLibrary(const wchar_t* pszName)
{
    if (!pszName || !pszName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    wchar_t szPath[MAX_PATH] = {0};
    UINT nLength = 0;
#ifndef _WIN64
    // Fails on 32-bit Windows, where the system folder holds the 32-bit DLLs.
    nLength = GetSystemWow64DirectoryW(szPath, MAX_PATH);
    if (nLength >= MAX_PATH)
        nLength = 0;
#endif
    if (nLength == 0)
        nLength = GetSystemDirectoryW(szPath, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "LoadSystemLibrary()->GetSystemDirectoryW failed, last error: %d.", (int)GetLastError());
        return nullptr;
    }
    if (nLength + 1 + wcslen(pszName) >= MAX_PATH) {
        OVLOG(OV_LOG_ERROR, "LoadSystemLibrary()->The path of %S is too long.", pszName);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    szPath[nLength] = L'\\';
    wcscpy(szPath + nLength + 1, pszName);

    HMODULE hModule = LoadLibraryExW(szPath, nullptr, 0);
    if (!hModule)
        OVLOG(OV_LOG_ERROR, "LoadSystemLibrary()->LoadLibraryExW failed for %S, last error: %d.", szPath,
              (int)GetLastError());
    return hModule;
}

DWORD SystemDll::GetFileVersionInfoSizeW(LPCWSTR pszPath, LPDWORD pdwHandle)
{
    static const auto pfn =
        FindSystemFunction<decltype(&::GetFileVersionInfoSizeW)>(VersionLibrary(), "GetFileVersionInfoSizeW");
    return pfn ? pfn(pszPath, pdwHandle) : Unavailable<DWORD>();
}

BOOL SystemDll::GetFileVersionInfoW(LPCWSTR pszPath, DWORD dwHandle, DWORD cbData, LPVOID pData)
{
    static const auto pfn =
        FindSystemFunction<decltype(&::GetFileVersionInfoW)>(VersionLibrary(), "GetFileVersionInfoW");
    return pfn ? pfn(pszPath, dwHandle, cbData, pData) : Unavailable<BOOL>();
}

BOOL SystemDll::VerQueryValueW(LPCVOID pBlock, LPCWSTR pszSubBlock, LPVOID* ppBuffer, PUINT puLength)
{
    static const auto pfn = FindSystemFunction<decltype(&::VerQueryValueW)>(VersionLibrary(), "VerQueryValueW");
    return pfn ? pfn(pBlock, pszSubBlock, ppBuffer, puLength) : Unavailable<BOOL>();
}

// psapi.dll exports the plain names on every release (forwarded to kernel32 on newer ones).
BOOL SystemDll::EnumProcesses(DWORD* pdwProcessIds, DWORD cb, DWORD* pcbNeeded)
{
    static const auto pfn = FindSystemFunction<decltype(&::EnumProcesses)>(PsapiLibrary(), "EnumProcesses");
    return pfn ? pfn(pdwProcessIds, cb, pcbNeeded) : Unavailable<BOOL>();
}

BOOL SystemDll::EnumProcessModules(HANDLE hProcess, HMODULE* phModules, DWORD cb, LPDWORD pcbNeeded)
{
    static const auto pfn =
        FindSystemFunction<decltype(&::EnumProcessModules)>(PsapiLibrary(), "EnumProcessModules");
    return pfn ? pfn(hProcess, phModules, cb, pcbNeeded) : Unavailable<BOOL>();
}

DWORD SystemDll::GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR pszFileName, DWORD nSize)
{
    static const auto pfn =
        FindSystemFunction<decltype(&::GetModuleFileNameExW)>(PsapiLibrary(), "GetModuleFileNameExW");
    return pfn ? pfn(hProcess, hModule, pszFileName, nSize) : Unavailable<DWORD>();
}

BOOL SystemDll::InitCommonControlsEx(const INITCOMMONCONTROLSEX* pInit)
{
    static const auto pfn =
        FindSystemFunction<decltype(&::InitCommonControlsEx)>(CommonControlsLibrary(), "InitCommonControlsEx");
    return pfn ? pfn(pInit) : Unavailable<BOOL>();
}
