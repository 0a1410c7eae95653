/*
 * Builds CTextValue's three forms with Win32 conversions. Narrow input reaches ANSI by way of
 * UTF-16, and wide input is narrowed to ANSI and to the chosen code page. The forms go into one
 * immutable Forms object that every copy shares.
 */
#include "config/TextValue.h"

#include <windows.h>

namespace {

std::wstring ToWide(const std::string& strText, uint32_t u4CodePage)
{
    if (strText.empty())
        return std::wstring();
    // Two calls: the first measures the result and the second fills it. The explicit size keeps
    // any terminator out of the count, and a failed conversion yields an empty string rather than
    // an error.
    int n = MultiByteToWideChar(u4CodePage, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring strWide(n, L'\0');
    MultiByteToWideChar(u4CodePage, 0, strText.data(), static_cast<int>(strText.size()), &strWide[0], n);
    return strWide;
}

std::string ToNarrow(const std::wstring& strWide, uint32_t u4CodePage)
{
    if (strWide.empty())
        return std::string();
    int n = WideCharToMultiByte(u4CodePage, 0, strWide.data(), static_cast<int>(strWide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string strText(n, '\0');
    WideCharToMultiByte(u4CodePage, 0, strWide.data(), static_cast<int>(strWide.size()), &strText[0], n, nullptr,
                        nullptr);
    return strText;
}

}  // namespace

CTextValue::CTextValue() = default;

CTextValue::CTextValue(const char* pszText, uint32_t u4CodePage) : _u4CodePage(u4CodePage)
{
    if (!pszText)
        return;
    std::string strText(pszText);
    auto pForms = std::make_shared<Forms>();
    pForms->strWide = ToWide(strText, u4CodePage);
    // ANSI is derived from the UTF-16 form, so characters with no ANSI counterpart are replaced by
    // the system's default character.
    pForms->strAnsi = ToNarrow(pForms->strWide, CP_ACP);
    // Mostly the text is ANSI already; it is kept once then.
    if (strText == pForms->strAnsi)
        pForms->bTextIsAnsi = true;
    else
        pForms->strText = std::move(strText);
    // The Forms object is stored only once complete, so a value never holds partial forms.
    _pForms = std::move(pForms);
}

CTextValue::CTextValue(const wchar_t* pszText, uint32_t u4CodePage) : _u4CodePage(u4CodePage)
{
    if (!pszText)
        return;
    auto pForms = std::make_shared<Forms>();
    pForms->strWide = pszText;
    // As with narrow input, ANSI comes from the UTF-16 text whatever u4CodePage is.
    pForms->strAnsi = ToNarrow(pForms->strWide, CP_ACP);
    // Code page 0 is the ANSI code page itself: the chosen form is the same text.
    if (u4CodePage == CP_ACP)
        pForms->bTextIsAnsi = true;
    else
        pForms->strText = ToNarrow(pForms->strWide, u4CodePage);
    _pForms = std::move(pForms);
}

CTextValue::~CTextValue() = default;
