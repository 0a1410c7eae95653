// Files of the Windows crypto tests: the build's fixtures (host paths, reached
// through Wine's Z: drive) and whole-file reads and writes.
#pragma once

#include <windows.h>

#include <string>

// "Z:\host\path" for a host path.
inline std::wstring HostPath(const char* pszHostPath)
{
    std::wstring strPath = L"Z:";
    for (const char* p = pszHostPath; *p; ++p)
        strPath += *p == '/' ? L'\\' : (wchar_t)(unsigned char)*p;
    return strPath;
}

inline std::wstring Fixture(const wchar_t* pszRelative)
{
    return HostPath(VANTOR_CRYPTO_FIXTURES) + L"\\" + pszRelative;
}

inline std::string ReadBytes(const std::wstring& strPath)
{
    std::string strData;
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return strData;
    char buffer[4096];
    DWORD dwRead = 0;
    while (ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0)
        strData.append(buffer, dwRead);
    CloseHandle(hFile);
    return strData;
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
