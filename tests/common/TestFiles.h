// Whole-file reads and writes for the Windows tests, and host paths under Wine.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

// "Z:\host\path" for a host path (Wine maps the host's / to Z:).
inline std::wstring HostPath(const char* pszHostPath)
{
    std::wstring strPath = L"Z:";
    for (const char* p = pszHostPath; *p; ++p)
        strPath += *p == '/' ? L'\\' : (wchar_t)(unsigned char)*p;
    return strPath;
}

inline bool FileExists(const std::wstring& strPath)
{
    return GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's bytes; empty when it cannot be read (tell a missing file by FileExists).
inline std::string ReadBytes(const std::wstring& strPath)
{
    std::string strData;
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return strData;
    char buffer[4096];
    DWORD dwRead = 0;
    while (ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0)
        strData.append(buffer, dwRead);
    CloseHandle(hFile);
    return strData;
}

// The names directly in a folder, sorted; none when it cannot be read.
inline std::vector<std::wstring> NamesIn(const std::wstring& strFolder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L".."))
            names.push_back(fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    std::sort(names.begin(), names.end());
    return names;
}

inline bool WriteBytes(const std::wstring& strPath, const std::string& strData)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(hFile, strData.data(), (DWORD)strData.size(), &dwWritten, nullptr);
    CloseHandle(hFile);
    return bOk && dwWritten == strData.size();
}
#endif
