// One string held at once in three forms: the system ANSI code page, UTF-16 and a
// chosen code page (with that code page). Paths of the install configuration are
// CTextValues with code page 0 (CP_ACP). Copies are independent values.
#pragma once

#include <stdint.h>

#include <memory>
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

    // The forms never change once built, so copies share them: the install
    // configuration hands out copies of lists of many thousand paths.
    CTextValue(const CTextValue& other) = default;
    CTextValue& operator=(const CTextValue& other) = default;
    CTextValue(CTextValue&& other) noexcept = default;
    CTextValue& operator=(CTextValue&& other) noexcept = default;

    // The forms; never null, empty strings for an empty value.
    const char* GetAnsi() const { return _pForms ? _pForms->strAnsi.c_str() : ""; }
    const wchar_t* GetWide() const { return _pForms ? _pForms->strWide.c_str() : L""; }
    const char* GetText() const { return _pForms ? _pForms->Text().c_str() : ""; }
    uint32_t GetCodePage() const { return _u4CodePage; }

    // Length of the UTF-16 form in characters.
    int32_t GetLength() const { return _pForms ? static_cast<int32_t>(_pForms->strWide.size()) : 0; }
    bool IsEmpty() const { return !_pForms || (_pForms->strWide.empty() && _pForms->Text().empty()); }

private:
    struct Forms {
        std::string strAnsi;
        std::wstring strWide;
        std::string strText;  // left empty when it is the ANSI form, as with code page 0
        bool bTextIsAnsi = false;
        const std::string& Text() const { return bTextIsAnsi ? strAnsi : strText; }
    };

    std::shared_ptr<const Forms> _pForms;  // null for an empty value
    uint32_t _u4CodePage = 0;
};
