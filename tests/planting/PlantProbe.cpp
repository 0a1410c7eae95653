// Loads system DLLs as the installer's code does, for the planting tests:
//   PlantProbe byname NAME     LoadLibraryW(NAME), the DLL search as the process starts
//   PlantProbe narrowed NAME   LoadLibraryW(NAME) after NarrowDllSearch
//   PlantProbe system NAME     LoadSystemLibrary(NAME), the DLL search left alone
//   PlantProbe functions       version.dll and psapi.dll functions through SystemDll
// Exit code 0 when the load or calls worked, 1 when not, 2 for bad arguments. It is a
// console program without user32: Wine's user32 itself imports version.dll at start-up.
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "util/SystemLibrary.h"

namespace {

int Report(const wchar_t* pszName, HMODULE hModule)
{
    wchar_t szPath[MAX_PATH] = {0};
    if (hModule)
        GetModuleFileNameW(hModule, szPath, MAX_PATH);
    wprintf(L"%ls -> %ls\n", pszName, hModule ? szPath : L"(not loaded)");
    return hModule ? 0 : 1;
}

int CallFunctions()
{
    wchar_t szKernel32[MAX_PATH] = {0};
    GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), szKernel32, MAX_PATH);
    DWORD dwHandle = 0;
    DWORD cbVersion = SystemDll::GetFileVersionInfoSizeW(szKernel32, &dwHandle);
    DWORD adwProcesses[1024];
    DWORD cbNeeded = 0;
    BOOL bEnumerated = SystemDll::EnumProcesses(adwProcesses, sizeof(adwProcesses), &cbNeeded);
    wprintf(L"version block of %ls: %lu bytes; processes listed: %d\n", szKernel32, cbVersion, bEnumerated);
    return cbVersion && bEnumerated ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && !wcscmp(argv[1], L"functions"))
        return CallFunctions();
    if (argc != 3)
        return 2;
    const wchar_t* pszName = argv[2];
    if (!wcscmp(argv[1], L"byname"))
        return Report(pszName, LoadLibraryW(pszName));
    if (!wcscmp(argv[1], L"narrowed")) {
        NarrowDllSearch();
        return Report(pszName, LoadLibraryW(pszName));
    }
    if (!wcscmp(argv[1], L"system"))
        return Report(pszName, LoadSystemLibrary(pszName));
    return 2;
}
