#include "config/UIConfig.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <atomic>
#include <mutex>
#include <string>

#include "crypto/SignedFile.h"
#include "log/OvLog.h"

namespace {

const uint32_t kErrorExpand = 0xE0607000;
const uint32_t kErrorEncoding = 0xE0607001;
const uint32_t kErrorNotLoaded = 0xE0607003;
const uint32_t kErrorTooLong = 0xE0607004;

// Property values are fetched into a buffer of this many characters.
const int32_t kPropertyCapacity = 128;
// A property whose value names itself (directly or through others) would be replaced
// for ever; real texts hold a handful of references.
const int32_t kMaxPropertySteps = 1024;
// Const values are fetched into a buffer of this many characters.
const int32_t kConstCapacity = 128;

// Code page of the document's text, from the encoding its declaration names.
uint32_t DocumentCodePage(OvXmlNode hDocument, uint32_t* pu4CodePage)
{
    OvXmlEncoding encoding = OvXmlEncodingUnknown;
    uint32_t u4Result = OvXmlGetEncoding(hDocument, &encoding);
    if (u4Result != 0)
        return u4Result;
    switch (encoding) {
    case OvXmlEncodingUtf8:
        *pu4CodePage = CP_UTF8;
        break;
    case OvXmlEncodingGbk:
    case OvXmlEncodingGb2312:
        *pu4CodePage = 936;
        break;
    case OvXmlEncodingGb18030:
        // Without the GB18030 code page (older systems, Wine) its GBK subset still
        // reads every one- and two-byte character correctly.
        *pu4CodePage = IsValidCodePage(54936) ? 54936 : 936;
        break;
    default:
        *pu4CodePage = CP_ACP;
        break;
    }
    return 0;
}

std::string ToCodePage(const wchar_t* pszText, uint32_t u4CodePage)
{
    int n = WideCharToMultiByte(u4CodePage, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string strText(n, '\0');
    WideCharToMultiByte(u4CodePage, 0, pszText, -1, &strText[0], n, nullptr, nullptr);
    strText.resize(n - 1);
    return strText;
}

std::wstring FromCodePage(const char* pszText, uint32_t u4CodePage)
{
    if (!pszText || !*pszText)
        return std::wstring();
    int n = MultiByteToWideChar(u4CodePage, 0, pszText, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring strText(n, L'\0');
    MultiByteToWideChar(u4CodePage, 0, pszText, -1, &strText[0], n);
    strText.resize(n - 1);
    return strText;
}

// The text of config/pszTable/pszKey into the buffer. A missing table or key comes
// back as the XML layer's refusal of the null node it was handed.
uint32_t LookupTableValue(OvXmlNode hDocument, const wchar_t* pszTable, const wchar_t* pszKey, wchar_t* pszBuffer,
                          int32_t nCapacity)
{
    uint32_t u4CodePage = CP_ACP;
    if (DocumentCodePage(hDocument, &u4CodePage) != 0)
        return kErrorEncoding;

    std::string strConfig = ToCodePage(L"config", u4CodePage);
    std::string strTable = ToCodePage(pszTable, u4CodePage);
    std::string strKey = ToCodePage(pszKey, u4CodePage);
    OvXmlNode hConfig = nullptr, hTable = nullptr, hKey = nullptr;
    const char* pszText = nullptr;
    uint32_t u4Result = OvXmlGetSingleChild(hDocument, strConfig.c_str(), &hConfig);
    if (u4Result == 0)
        u4Result = OvXmlGetSingleChild(hConfig, strTable.c_str(), &hTable);
    if (u4Result == 0)
        u4Result = OvXmlGetSingleChild(hTable, strKey.c_str(), &hKey);
    if (u4Result == 0)
        u4Result = OvXmlGetClassName(hKey, &pszText);
    if (u4Result != 0)
        return u4Result;

    std::wstring strValue = FromCodePage(pszText, u4CodePage);
    if (static_cast<int64_t>(strValue.size()) + 1 > nCapacity)
        return kErrorTooLong;
    wmemcpy(pszBuffer, strValue.c_str(), strValue.size() + 1);
    return 0;
}

// Replaces every $(name) of the buffer by the PropertyTable's value, rescanning from
// the start after each replacement so that values may hold references themselves.
uint32_t ExpandProperties(OvXmlNode hDocument, wchar_t* pszBuffer, int32_t nCapacity)
{
    for (int32_t nStep = 0;; ++nStep) {
        wchar_t* pBegin = wcsstr(pszBuffer, L"$(");
        if (!pBegin)
            return 0;
        wchar_t* pEnd = wcschr(pBegin + 2, L')');
        if (!pEnd || nStep >= kMaxPropertySteps)
            return kErrorExpand;

        std::wstring strName(pBegin + 2, pEnd);
        wchar_t szValue[kPropertyCapacity];
        uint32_t u4Result = LookupTableValue(hDocument, L"PropertyTable", strName.c_str(), szValue, kPropertyCapacity);
        if (u4Result != 0)
            return u4Result;

        size_t uLength = wcslen(pszBuffer);
        size_t uReference = pEnd + 1 - pBegin;
        size_t uValue = wcslen(szValue);
        if (static_cast<int64_t>(uLength - uReference + uValue) + 1 > nCapacity)
            return kErrorExpand;
        // The tail, with its terminator, moves to just behind where the value will end.
        size_t uTail = wcslen(pEnd + 1) + 1;
        wmemmove(pBegin + uValue, pEnd + 1, uTail);
        wmemcpy(pBegin, szValue, uValue);
    }
}

bool IsHexDigit(wchar_t ch)
{
    return (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'F');
}

}  // namespace

CUIConfig::CUIConfig() = default;

CUIConfig::~CUIConfig()
{
    if (_hDocument)
        OvXmlFree(_hDocument);
}

bool CUIConfig::Load(const wchar_t* pszPath)
{
    _bLoaded = false;
    if (_hDocument) {
        OvXmlFree(_hDocument);
        _hDocument = nullptr;
        _szPath[0] = L'\0';
    }
    if (!pszPath)
        return false;
    if (GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return false;

    char szAnsiPath[MAX_PATH * 2] = {0};
    WideCharToMultiByte(CP_ACP, 0, pszPath, -1, szAnsiPath, sizeof(szAnsiPath) - 1, nullptr, nullptr);
    OVLOG(OV_LOG_INFO, "CUIConfig::Load()->%s", szAnsiPath);

    uint32_t u4Length = 0;
    if (!ReadSignedFile(pszPath, nullptr, &u4Length) || u4Length == 0xFFFFFFFF)
        return false;
    char* pText = static_cast<char*>(malloc(static_cast<size_t>(u4Length) + 1));
    if (!pText)
        return false;
    uint32_t u4Read = u4Length;
    if (!ReadSignedFile(pszPath, reinterpret_cast<uint8_t*>(pText), &u4Read) || u4Read > u4Length) {
        free(pText);
        return false;
    }
    pText[u4Read] = '\0';

    OvXmlNode hDocument = nullptr;
    uint32_t u4Result = OvXmlLoadFromMemory(pText, u4Read + 1, &hDocument);
    free(pText);
    if (u4Result != 0)
        return false;

    // The document must name its encoding in a leading declaration; a document
    // without config still loads and its lookups fail.
    uint32_t u4CodePage = CP_ACP;
    OvXmlNode hConfig = nullptr;
    if (DocumentCodePage(hDocument, &u4CodePage) != 0 || OvXmlGetSingleChild(hDocument, "config", &hConfig) != 0) {
        OvXmlFree(hDocument);
        return false;
    }

    wcsncpy(_szPath, pszPath, MAX_PATH - 1);
    _szPath[MAX_PATH - 1] = L'\0';
    _hDocument = hDocument;
    _bLoaded = true;
    return true;
}

bool CUIConfig::GetString(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity)
{
    uint32_t u4Result = kErrorNotLoaded;
    if (_bLoaded) {
        if (!pszKey || !pszBuffer || nCapacity <= 0)
            u4Result = OVXML_E_INVALID_PARAMETER;
        else
            u4Result = LookupTableValue(_hDocument, L"UIStringTable", pszKey, pszBuffer, nCapacity);
    }
    if (u4Result == 0)
        u4Result = ExpandProperties(_hDocument, pszBuffer, nCapacity);
    if (u4Result != 0) {
        nCapacity = 0;
        return false;
    }

    // Line breaks are written as backslash and n, since the parser condenses white space.
    for (wchar_t* p = pszBuffer; *p; ++p) {
        if (p[0] == L'\\' && p[1] == L'n') {
            p[0] = L'\r';
            p[1] = L'\n';
            ++p;
        }
    }
    return true;
}

bool CUIConfig::GetConst(const wchar_t* pszKey, int32_t& nValue, int32_t nDefault)
{
    if (!_bLoaded || !pszKey)
        return false;
    wchar_t szValue[kConstCapacity];
    if (LookupTableValue(_hDocument, L"Const", pszKey, szValue, kConstCapacity) != 0) {
        nValue = nDefault;
        return true;
    }

    // "0x" and eight hexadecimal digits; any further characters end the number.
    for (wchar_t* p = szValue; *p; ++p) {
        if (*p >= L'a' && *p <= L'z')
            *p = *p - L'a' + L'A';
    }
    if (wcslen(szValue) < 10 || szValue[0] != L'0' || szValue[1] != L'X')
        return false;
    for (int i = 2; i < 10; ++i) {
        if (!IsHexDigit(szValue[i]))
            return false;
    }
    // Values above 0x7FFFFFFF become 0x7FFFFFFF, as the C library's conversion gives.
    nValue = static_cast<int32_t>(wcstol(szValue, nullptr, 16));
    return true;
}

bool CUIConfig::GetPath(const wchar_t* pszKey, wchar_t* pszBuffer, const int32_t* pnCapacity)
{
    if (!_bLoaded || !pszKey || !pszBuffer || !pnCapacity || *pnCapacity <= 0)
        return false;
    if (LookupTableValue(_hDocument, L"PathTable", pszKey, pszBuffer, *pnCapacity) != 0)
        return false;

    const bool bHere = !wcsncmp(pszBuffer, L".\\", 2);
    const bool bUp = !wcsncmp(pszBuffer, L"..\\", 3);
    if (!bHere && !bUp)
        return true;

    // Relative values start from the language file's folder.
    std::wstring strFolder = _szPath;
    size_t uSlash = strFolder.rfind(L'\\');
    if (uSlash == std::wstring::npos)
        return true;  // a bare file name: its folder is the current one, as the value assumes
    strFolder.resize(uSlash);

    std::wstring strValue = pszBuffer;
    std::wstring strResult;
    if (bHere) {
        strResult = strFolder + strValue.substr(1);
    } else {
        // Only the leading "..\" climb; any later ones stay in the rest of the path.
        size_t uLevels = 0;
        while (!strValue.compare(uLevels * 3, 3, L"..\\"))
            ++uLevels;
        size_t uBackslashes = 0;
        for (wchar_t ch : strFolder)
            uBackslashes += ch == L'\\';
        if (uLevels > uBackslashes)
            return false;
        for (size_t i = 0; i < uLevels; ++i)
            strFolder.resize(strFolder.rfind(L'\\'));
        strResult = strFolder + L"\\" + strValue.substr(uLevels * 3);
    }
    if (strResult.size() > MAX_PATH - 1)
        strResult.resize(MAX_PATH - 1);
    if (static_cast<int64_t>(strResult.size()) + 1 > *pnCapacity)
        return false;
    wmemcpy(pszBuffer, strResult.c_str(), strResult.size() + 1);
    return true;
}

CUIConfig* GetUIConfig()
{
    static std::atomic<CUIConfig*> s_pConfig{nullptr};
    static std::mutex s_lock;
    CUIConfig* pConfig = s_pConfig.load(std::memory_order_acquire);
    if (!pConfig) {
        std::lock_guard<std::mutex> guard(s_lock);
        pConfig = s_pConfig.load(std::memory_order_relaxed);
        if (!pConfig) {
            pConfig = new CUIConfig();
            s_pConfig.store(pConfig, std::memory_order_release);
        }
    }
    return pConfig;
}

uint32_t GetSystemLanguageId(int32_t* pLanguageId)
{
    LANGID langId = GetSystemDefaultLangID();
    if (!pLanguageId)
        return 0xE0600007;
    const uint32_t u4Primary = langId & 0x3FF;
    const uint32_t u4Sub = langId >> 10;
    int32_t nId = 1;
    switch (u4Primary) {
    case 0x04:
        if (u4Sub == 2)
            nId = 0;
        else if (u4Sub == 1 || u4Sub == 3 || u4Sub == 4 || u4Sub == 5)
            nId = 2;
        break;
    case 0x0C: nId = 3; break;
    case 0x19: nId = 4; break;
    case 0x11: nId = 5; break;
    case 0x21: nId = 6; break;
    case 0x07: nId = 7; break;
    case 0x01: nId = 8; break;
    case 0x12: nId = 9; break;
    case 0x3F: nId = 10; break;
    default: break;
    }
    *pLanguageId = nId;
    return 0;
}
