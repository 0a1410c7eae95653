// Files the util tests share: the version libraries built beside the test, and the
// system's list of deletions pending the next restart (tests/common/PendingRenames.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/PendingRenames.h"

// Path of a file beside the test executable (the version libraries are built there).
inline std::wstring BesideTest(const std::wstring& strName)
{
    wchar_t szExe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strDir(szExe);
    return strDir.substr(0, strDir.rfind(L'\\') + 1) + strName;
}

inline bool Exists(const std::wstring& strPath)
{
    return GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool WriteTextFile(const std::wstring& strPath, const char* pszText = "x")
{
    HANDLE h = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(h, pszText, (DWORD)strlen(pszText), &dwWritten, nullptr);
    CloseHandle(h);
    return bOk != FALSE;
}

