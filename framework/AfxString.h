// Wide string of the framework layer: a value type with the operations the
// installer's code uses. Copies share nothing visible to the caller.
#pragma once

#include <windows.h>
#include <string>

class CStringW {
public:
    CStringW() = default;
    // A null pointer becomes the empty string, as in operator= and operator==, so null and "" are
    // never told apart.
    CStringW(const wchar_t* psz) : _str(psz ? psz : L"") {}
    // Exactly nLength characters are copied, embedded nulls included, so psz must hold at least
    // that many.
    CStringW(const wchar_t* psz, int nLength) : _str(psz ? std::wstring(psz, nLength) : std::wstring()) {}
    CStringW(const std::wstring& str) : _str(str) {}

    int GetLength() const { return static_cast<int>(_str.size()); }
    bool IsEmpty() const { return _str.empty(); }
    void Empty() { _str.clear(); }
    // The pointer stays valid only until the string is next changed or destroyed.
    operator const wchar_t*() const { return _str.c_str(); }
    const wchar_t* GetString() const { return _str.c_str(); }
    const std::wstring& Str() const { return _str; }

    wchar_t GetAt(int i) const { return _str[i]; }
    int Find(const wchar_t* pszSub, int iStart = 0) const;
    int Find(wchar_t ch, int iStart = 0) const;
    int ReverseFind(wchar_t ch) const;
    CStringW Left(int n) const;
    CStringW Mid(int iFirst) const;
    CStringW Mid(int iFirst, int n) const;
    CStringW Right(int n) const;
    CStringW& MakeLower();  // ASCII letters only, as the installer's name tests want
    CStringW& MakeUpper();
    void Format(const wchar_t* pszFormat, ...);

    CStringW& operator=(const wchar_t* psz) { _str = psz ? psz : L""; return *this; }
    // Appending null adds nothing.
    CStringW& operator+=(const wchar_t* psz) { if (psz) _str += psz; return *this; }
    CStringW& operator+=(wchar_t ch) { _str += ch; return *this; }
    CStringW& operator+=(const CStringW& s) { _str += s._str; return *this; }
    friend CStringW operator+(const CStringW& a, const CStringW& b) { return CStringW(a._str + b._str); }
    friend CStringW operator+(const CStringW& a, const wchar_t* b) { CStringW r(a); r += b; return r; }
    friend CStringW operator+(const wchar_t* a, const CStringW& b) { CStringW r(a); r += b; return r; }
    friend bool operator==(const CStringW& a, const CStringW& b) { return a._str == b._str; }
    // A null b compares as empty: CStringW() == nullptr is true.
    friend bool operator==(const CStringW& a, const wchar_t* b) { return a._str == (b ? b : L""); }
    friend bool operator!=(const CStringW& a, const CStringW& b) { return !(a == b); }
    friend bool operator!=(const CStringW& a, const wchar_t* b) { return !(a == b); }

private:
    std::wstring _str;
};

// CString is the same type under a second name, so code using either name shares one class.
typedef CStringW CString;
