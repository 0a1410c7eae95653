// A fresh folder under the system's temporary directory, removed with its
// contents when the test is done.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

class CTempDir {
public:
    CTempDir()
    {
        wchar_t szTemp[MAX_PATH] = {0};
        GetTempPathW(MAX_PATH, szTemp);
        wchar_t szName[64];
        // The process id and a per-process counter make the name unique, for example
        // vantor-test-4242-2 for the second folder of process 4242; GetTempPathW's result ends in
        // a backslash, so the name is appended directly.
        swprintf(szName, 64, L"vantor-test-%lu-%lu", GetCurrentProcessId(), ++s_nCounter);
        _strPath = std::wstring(szTemp) + szName;
        CreateDirectoryW(_strPath.c_str(), nullptr);
    }
    ~CTempDir() { RemoveTree(_strPath); }

    const std::wstring& Path() const { return _strPath; }
    // Path of a name inside the folder.
    std::wstring operator/(const std::wstring& strName) const { return _strPath + L"\\" + strName; }

    // Deletes depth first: each child folder is emptied and removed before the loop moves on, and
    // the folder itself goes last, since RemoveDirectoryW removes only empty folders.
    static void RemoveTree(const std::wstring& strPath)
    {
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &fd);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                std::wstring strName = fd.cFileName;
                if (strName == L"." || strName == L"..")
                    continue;
                std::wstring strChild = strPath + L"\\" + strName;
                // Clearing the attributes lets read-only files and folders be deleted.
                SetFileAttributesW(strChild.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(strChild);
                else
                    DeleteFileW(strChild.c_str());
            } while (FindNextFileW(hFind, &fd));
            FindClose(hFind);
        }
        RemoveDirectoryW(strPath.c_str());
    }

private:
    std::wstring _strPath;
    // Shared by every CTempDir in the process.
    static inline unsigned long s_nCounter = 0;
};
#endif
