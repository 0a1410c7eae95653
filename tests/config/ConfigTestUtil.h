// Helpers of the configuration tests: a private temporary folder and file writing.
#pragma once

#include <windows.h>

#include <string>

// A fresh folder under the user's temporary directory, removed with its files.
class CTestFolder {
public:
    CTestFolder()
    {
        wchar_t szTemp[MAX_PATH];
        GetTempPathW(MAX_PATH, szTemp);
        wchar_t szName[64];
        swprintf(szName, 64, L"vantor_config_%lu_%lu", GetCurrentProcessId(), s_nNext++);
        _strPath = std::wstring(szTemp) + szName;
        CreateDirectoryW(_strPath.c_str(), nullptr);
    }
    ~CTestFolder() { RemoveTree(_strPath); }

    const std::wstring& Path() const { return _strPath; }
    std::wstring File(const wchar_t* pszName) const { return _strPath + L"\\" + pszName; }

    // Writes the bytes to a file of this folder and returns its full path.
    std::wstring Write(const wchar_t* pszName, const std::string& strBytes) const
    {
        std::wstring strPath = File(pszName);
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD dwWritten = 0;
        WriteFile(hFile, strBytes.data(), (DWORD)strBytes.size(), &dwWritten, nullptr);
        CloseHandle(hFile);
        return strPath;
    }

private:
    static void RemoveTree(const std::wstring& strPath)
    {
        WIN32_FIND_DATAW data;
        HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &data);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                std::wstring strName = data.cFileName;
                if (strName == L"." || strName == L"..")
                    continue;
                std::wstring strChild = strPath + L"\\" + strName;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(strChild);
                else
                    DeleteFileW(strChild.c_str());
            } while (FindNextFileW(hFind, &data));
            FindClose(hFind);
        }
        RemoveDirectoryW(strPath.c_str());
    }

    static inline unsigned long s_nNext = 0;
    std::wstring _strPath;
};

// ANSI form of a path, as the installer hands it to the XML layer.
inline std::string AnsiPath(const std::wstring& strPath)
{
    char szPath[MAX_PATH * 2] = {0};
    WideCharToMultiByte(CP_ACP, 0, strPath.c_str(), -1, szPath, sizeof(szPath), nullptr, nullptr);
    return szPath;
}
