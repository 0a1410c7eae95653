// One string held at once in three forms: the system ANSI code page, UTF-16 and a
// chosen code page (with that code page). Paths of the install configuration are
// CTextValues with code page 0 (CP_ACP). Copies are deep.
#pragma once

#include <stdint.h>

#include <string>

class CTextValue {
public:
    // An empty value with the ANSI code page.
    CTextValue();
    // Narrow text in u4CodePage: kept unchanged as the chosen form, converted to
    // UTF-16 with that code page, and the UTF-16 to ANSI. Null gives an empty value.
    CTextValue(const char* pszText, uint32_t u4CodePage);
    // UTF-16 text, converted to ANSI and to u4CodePage. Null gives an empty value.
    CTextValue(const wchar_t* pszText, uint32_t u4CodePage);
    virtual ~CTextValue();

    CTextValue(const CTextValue& other) = default;
    CTextValue& operator=(const CTextValue& other) = default;

    // The forms; never null, empty strings for an empty value.
    const char* GetAnsi() const { return _strAnsi.c_str(); }
    const wchar_t* GetWide() const { return _strWide.c_str(); }
    const char* GetText() const { return _strText.c_str(); }
    uint32_t GetCodePage() const { return _u4CodePage; }

    // Length of the UTF-16 form in characters.
    int32_t GetLength() const { return static_cast<int32_t>(_strWide.size()); }
    bool IsEmpty() const { return _strWide.empty() && _strText.empty(); }

private:
    std::string _strAnsi;
    std::wstring _strWide;
    std::string _strText;
    uint32_t _u4CodePage = 0;
};
