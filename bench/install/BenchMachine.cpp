/*
 * Finds and removes what the bench's installers leave on the machine. That is three folders under
 * the Program Files folder that CPackageExecutor reports, two uninstall keys in the 32-bit
 * registry view, a Start menu folder and desktop links, and restart operations that point into the
 * folders. CleanFolder pairs RemoveTree with DropPendingOperations, so a restart-time operation on
 * a removed folder is dropped with it. ShortcutsFootprint measures the same shortcut places, found
 * by the same name pattern, that CleanBenchMachine deletes.
 */
#include "bench/install/BenchMachine.h"

#include <windows.h>
#include <shlobj.h>

#include "bench/install/BenchFiles.h"
#include "engine/PackageExecutor.h"

const wchar_t BENCH_PRODUCT_CODE[] = L"{8D3F2B61-5C4A-4E7B-A1D9-0B6E2C7F4A35}";

namespace {

const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t NSIS_ENTRY[] = L"VantorBenchNsis";
// The shortcuts' folder in the Start menu and the start of their names on the desktop.
const wchar_t LINK_NAME[] = L"VantorBench";
const wchar_t SESSION_MANAGER_KEY[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t PENDING_VALUE[] = L"PendingFileRenameOperations";

// Gives an empty string when the shell cannot supply the folder, because the buffer starts zeroed
// and the result is not checked.
std::wstring SpecialFolder(int nCsidl)
{
    wchar_t szFolder[MAX_PATH] = {0};
    SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE);
    return szFolder;
}

// Whether the path of a restart operation ("\??\C:\...") is the folder or lies in it.
bool IsIn(std::wstring strPath, const std::wstring& strFolder)
{
    if (strPath.compare(0, 4, L"\\??\\") == 0)
        strPath = strPath.substr(4);
    return strPath.size() >= strFolder.size() &&
           _wcsicmp(strPath.substr(0, strFolder.size()).c_str(), strFolder.c_str()) == 0 &&
           (strPath.size() == strFolder.size() || strPath[strFolder.size()] == L'\\');
}

// Drops the operations pending until restart whose source lies in the folder; a
// deletion is carried out now, as the restart would.
void DropPendingOperations(const std::wstring& strFolder)
{
    HKEY hKey;
    // The value lives under HKLM in the 64-bit view, and opening it needs write access; if the key
    // cannot be opened, nothing is dropped.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SESSION_MANAGER_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                      &hKey) != ERROR_SUCCESS)
        return;
    DWORD cbData = 0, dwType = 0;
    if (RegQueryValueExW(hKey, PENDING_VALUE, nullptr, &dwType, nullptr, &cbData) != ERROR_SUCCESS) {
        RegCloseKey(hKey);
        return;
    }
    // The value is a list of strings, each ended by a zero, with one more zero ending the list.
    // The extra character gives room, and the resize trims the buffer to the size actually read
    // back.
    std::wstring strAll(cbData / sizeof(wchar_t) + 1, L'\0');
    RegQueryValueExW(hKey, PENDING_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(&strAll[0]), &cbData);
    strAll.resize(cbData / sizeof(wchar_t));
    std::vector<std::wstring> strings;
    for (size_t i = 0; i < strAll.size();) {
        size_t iEnd = strAll.find(L'\0', i);
        if (iEnd == std::wstring::npos)
            iEnd = strAll.size();
        strings.push_back(strAll.substr(i, iEnd - i));
        i = iEnd + 1;
    }
    std::wstring strKept;
    bool bChanged = false;
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (strings[i].empty() && strings[i + 1].empty())
            break;
        if (IsIn(strings[i], strFolder)) {
            bChanged = true;
            continue;
        }
        strKept += strings[i] + L'\0' + strings[i + 1] + L'\0';
    }
    // The value is rewritten only when something was dropped, and deleted outright when nothing is
    // left.
    if (bChanged) {
        if (strKept.empty()) {
            RegDeleteValueW(hKey, PENDING_VALUE);
        } else {
            strKept += L'\0';
            RegSetValueExW(hKey, PENDING_VALUE, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(strKept.data()),
                           (DWORD)(strKept.size() * sizeof(wchar_t)));
        }
    }
    RegCloseKey(hKey);
}

}  // namespace

BenchPlaces GetBenchPlaces()
{
    // The three folder names are appended to the returned string with no separator between.
    const std::wstring strProgramFiles = CPackageExecutor(nullptr).GetProgramFilesDir().GetString();
    return {strProgramFiles + L"VantorBench", strProgramFiles + L"VantorBenchNsis",
            strProgramFiles + L"VantorBenchCopy"};
}

void CleanFolder(const std::wstring& strFolder)
{
    RemoveTree(strFolder);
    DropPendingOperations(strFolder);
}

Footprint ShortcutsFootprint()
{
    Footprint footprint = FootprintOf(SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + LINK_NAME);
    const std::wstring strDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strDesktop + L"\\" + LINK_NAME + L"*.lnk").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            footprint.Add(FootprintOf(strDesktop + L"\\" + fd.cFileName));
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    return footprint;
}

void CleanBenchMachine()
{
    const BenchPlaces places = GetBenchPlaces();
    for (const std::wstring& strFolder : {places.strVantor, places.strNsis, places.strCopy})
        CleanFolder(strFolder);
    // Each key is deleted in the 32-bit view, and the results are ignored, so an absent entry is
    // not an error.
    for (const std::wstring& strEntry : {std::wstring(BENCH_PRODUCT_CODE), std::wstring(NSIS_ENTRY)})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (UNINSTALL_KEY + strEntry).c_str(), KEY_WOW64_32KEY, 0);
    RemoveTree(SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + LINK_NAME);
    const std::wstring strDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strDesktop + L"\\" + LINK_NAME + L"*.lnk").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileW((strDesktop + L"\\" + fd.cFileName).c_str());
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
}

std::vector<std::wstring> WorkingDirectories()
{
    // An elevated run (every run under Wine) unpacks in the Windows directory's Temp.
    std::vector<std::wstring> dirs;
    wchar_t szWindows[MAX_PATH] = {0};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    const std::wstring strArea = std::wstring(szWindows) + L"\\Temp\\";
    WIN32_FIND_DATAW fd;
    // Only folders whose names start with this prefix are kept; files with such names are skipped.
    HANDLE hFind = FindFirstFileW((strArea + L"OvManagerPackage_*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return dirs;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            dirs.push_back(strArea + fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return dirs;
}
