#include "util/Utils.h"

#include <shlwapi.h>
#include <wchar.h>

#include <string>

int CreateDirectoryPath(const wchar_t* pszPath)
{
    if (!pszPath)
        return 0;
    std::wstring strPath(pszPath);
    // Every prefix up to and including a backslash, then the whole path.
    for (size_t i = 0; i <= strPath.size(); ++i) {
        if (i < strPath.size() && strPath[i] != L'\\')
            continue;
        std::wstring strLevel = i < strPath.size() ? strPath.substr(0, i + 1) : strPath;
        if (strLevel.empty())
            continue;
        if (!PathFileExistsW(strLevel.c_str()) && !CreateDirectoryW(strLevel.c_str(), nullptr))
            return 0;
    }
    return 1;
}

int CreateParentDirectories(const wchar_t* pszPath)
{
    if (!pszPath)
        return 0;
    std::wstring strPath(pszPath);
    std::wstring strFolder;
    if (strPath.find(L'.') == std::wstring::npos) {
        strFolder = strPath;
        if (strFolder.empty() || strFolder.back() != L'\\')
            strFolder += L'\\';
    } else {
        size_t iSlash = strPath.rfind(L'\\');
        if (iSlash == std::wstring::npos)
            return 0;
        strFolder = strPath.substr(0, iSlash + 1);
    }
    return CreateDirectoryPath(strFolder.c_str());
}
