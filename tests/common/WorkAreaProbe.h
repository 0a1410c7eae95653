// Where Setup.exe keeps its working directories and uninstaller copies, and what of
// ours a folder holds: the whole-run tests check that a run leaves nothing behind.
#pragma once

#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "util/WorkArea.h"

namespace workarea {

// The Windows directory's Temp folder, without a trailing backslash.
inline std::wstring ProtectedArea()
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    return std::wstring(szWindows) + L"\\Temp";
}

// The user's temporary directory, without a trailing backslash.
inline std::wstring UserTemp()
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring strTemp = szTemp;
    if (!strTemp.empty() && strTemp.back() == L'\\')
        strTemp.pop_back();
    return strTemp;
}

// A working directory that a live run holds: it cannot be opened for deletion.
inline bool IsHeldByALiveRun(const std::wstring& strPath)
{
    HANDLE h = CreateFileW(strPath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

// Full paths of our working directories and uninstaller copies directly in a folder.
// With bLeftOnly, working directories that a live run (another test's) holds are left out.
inline std::vector<std::wstring> OursIn(const std::wstring& strFolder, bool bLeftOnly = false)
{
    std::vector<std::wstring> paths;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return paths;
    do {
        std::wstring strPath = strFolder + L"\\" + fd.cFileName;
        bool bDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (bDirectory && IsWorkingDirectoryName(fd.cFileName)) {
            if (!bLeftOnly || !IsHeldByALiveRun(strPath))
                paths.push_back(strPath);
        } else if (!bDirectory && IsUninstallerCopyName(fd.cFileName)) {
            paths.push_back(strPath);
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return paths;
}

// Success when a folder holds nothing of ours; with bLeftOnly, nothing but working
// directories that live runs (of other tests) hold.
inline ::testing::AssertionResult NothingOfOursIn(const std::wstring& strFolder, bool bLeftOnly = false)
{
    std::vector<std::wstring> paths = OursIn(strFolder, bLeftOnly);
    if (paths.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "left behind:";
    for (const std::wstring& strPath : paths)
        result << " " << std::string(strPath.begin(), strPath.end());
    return result;
}

}  // namespace workarea
#endif
