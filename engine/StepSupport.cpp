/*
 * Text and path checks for the engine steps, and a guard for WOW64 redirection. IsPathBelow joins
 * the base and the relative text, resolves both with FullPathOf, tests that the result lies inside
 * the base, then checks each existing folder on the way for links. IsPlainName reuses the same
 * unsafe-text test.
 */
#include "engine/StepSupport.h"

#include <wchar.h>

#include "config/UIConfig.h"
#include "util/SystemInfo.h"

namespace {

const size_t MAX_PATH_CHARS = MAX_PATH - 1;

std::wstring WithoutTrailingBackslashes(std::wstring strPath)
{
    while (!strPath.empty() && strPath.back() == L'\\')
        strPath.pop_back();
    return strPath;
}

bool HasUnsafeText(const wchar_t* pszText)
{
    // Null, empty, ".." anywhere or any ':' is unsafe; a ':' would allow a drive-qualified path or
    // a stream name.
    return !pszText || !pszText[0] || wcsstr(pszText, L"..") || wcschr(pszText, L':');
}

}  // namespace

std::wstring FullPathOf(const std::wstring& strPath)
{
    wchar_t szFull[MAX_PATH * 2] = {0};
    DWORD nLength = GetFullPathNameW(strPath.c_str(), MAX_PATH * 2, szFull, nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs, so any length at
    // or above the capacity means the text was truncated.
    if (nLength == 0 || nLength >= MAX_PATH * 2)
        return std::wstring();
    return WithoutTrailingBackslashes(szFull);
}

bool LookupUIString(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t nChars)
{
    int32_t nCapacity = nChars;
    if (GetUIConfig()->GetString(pszKey, pszBuffer, nCapacity))
        return true;
    // GetString may have replaced some references before it failed.
    pszBuffer[0] = 0;
    return false;
}

bool IsPathBelow(const wchar_t* pszBase, const wchar_t* pszRelative, std::wstring& strFull)
{
    strFull.clear();
    if (!pszBase || HasUnsafeText(pszRelative) || pszRelative[0] == L'\\' || pszRelative[0] == L'/')
        return false;
    const std::wstring strBase = WithoutTrailingBackslashes(pszBase);
    const std::wstring strJoined = strBase + L"\\" + pszRelative;
    if (strBase.empty() || strJoined.size() > MAX_PATH_CHARS)
        return false;

    const std::wstring strFullBase = FullPathOf(strBase);
    const std::wstring strFullPath = FullPathOf(strJoined);
    const size_t nBase = strFullBase.size();
    // The separator test at nBase keeps base "C:\A" from matching "C:\AB\x". The length test needs
    // at least one character after it: "C:\A\b" is 6 characters, more than 4 + 1.
    if (strFullBase.empty() || strFullPath.size() <= nBase + 1 ||
        _wcsnicmp(strFullPath.c_str(), strFullBase.c_str(), nBase) != 0 || strFullPath[nBase] != L'\\')
        return false;

    // A link on the way would carry deletions out of the base folder.
    for (size_t i = nBase + 1; i <= strFullPath.size(); ++i) {
        // Each prefix that ends at a separator is checked, and so is the whole path (i equals the
        // size). The walk stops at the first part that does not exist.
        if (i < strFullPath.size() && strFullPath[i] != L'\\')
            continue;
        DWORD dwAttributes = GetFileAttributesW(strFullPath.substr(0, i).c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES)
            break;
        if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return false;
    }
    // The joined text is returned, not the resolved form.
    strFull = strJoined;
    return true;
}

bool IsPlainName(const wchar_t* pszName)
{
    return !HasUnsafeText(pszName) && !wcschr(pszName, L'\\') && !wcschr(pszName, L'/');
}

CFsRedirectionOn::CFsRedirectionOn() : _bSuspendAgain(IsFsRedirectionSuspended())
{
    if (_bSuspendAgain)
        SuspendFsRedirection(false);
}

CFsRedirectionOn::~CFsRedirectionOn()
{
    if (_bSuspendAgain)
        SuspendFsRedirection(true);
}
