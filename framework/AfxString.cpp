/*
 * Implements the longer CStringW members on top of std::wstring, turning npos into -1 and clamping
 * or rejecting out-of-range positions before substr or find can see them.
 */
#include "framework/AfxString.h"

#include <stdarg.h>
#include <vector>

int CStringW::Find(const wchar_t* pszSub, int iStart) const
{
    // iStart equal to the length is allowed; it finds nothing, except an empty pszSub, which
    // matches there.
    if (!pszSub || iStart < 0 || iStart > GetLength())
        return -1;
    size_t pos = _str.find(pszSub, iStart);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CStringW::Find(wchar_t ch, int iStart) const
{
    if (iStart < 0 || iStart > GetLength())
        return -1;
    size_t pos = _str.find(ch, iStart);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CStringW::ReverseFind(wchar_t ch) const
{
    size_t pos = _str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CStringW CStringW::Left(int n) const
{
    if (n <= 0)
        return CStringW();
    return CStringW(_str.substr(0, n));
}

CStringW CStringW::Mid(int iFirst) const
{
    if (iFirst < 0)
        iFirst = 0;
    // A negative start counts as 0, and a start at or past the end gives an empty string.
    if (iFirst >= GetLength())
        return CStringW();
    return CStringW(_str.substr(iFirst));
}

CStringW CStringW::Mid(int iFirst, int n) const
{
    if (iFirst < 0)
        iFirst = 0;
    if (iFirst >= GetLength() || n <= 0)
        return CStringW();
    return CStringW(_str.substr(iFirst, n));
}

CStringW CStringW::Right(int n) const
{
    if (n <= 0)
        return CStringW();
    // Asking for the whole length or more returns a copy, so size()-n below never goes negative:
    // "abc".Right(5) is "abc" and Right(2) is "bc".
    if (n >= GetLength())
        return *this;
    return CStringW(_str.substr(_str.size() - n));
}

CStringW& CStringW::MakeLower()
{
    for (wchar_t& ch : _str)
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
    return *this;
}

CStringW& CStringW::MakeUpper()
{
    for (wchar_t& ch : _str)
        if (ch >= L'a' && ch <= L'z')
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
    return *this;
}

void CStringW::Format(const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    // The first pass measures on a copy of the argument list, since a va_list can be walked only
    // once; the second pass writes n characters plus the terminator into a buffer of n+1.
    int n = _vscwprintf(pszFormat, copy);
    va_end(copy);
    // A format error leaves the string empty.
    if (n < 0) {
        _str.clear();
    } else {
        std::vector<wchar_t> buf(n + 1);
        _vsnwprintf(buf.data(), buf.size(), pszFormat, args);
        _str.assign(buf.data(), n);
    }
    va_end(args);
}
