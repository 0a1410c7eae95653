/*
 * Reads texts from a language document the way the installer does. Load checks the document, keeps
 * the parsed tree and picks the code page from its XML declaration. String looks a key up in
 * UIStringTable, replaces $(NAME) references from PropertyTable, checks lengths in UTF-16 units
 * and turns "\n" into CR LF. Lookup converts stored text to UTF-8 from that code page, or requires
 * ASCII when the encoding maps to none. String and Lookup read the tree and code page that the
 * last Load left.
 */
#include "tools/pack/LanguageTexts.h"

#include "config/LanguageDocument.h"
#include "tools/pack/CodePage.h"

namespace {

const size_t PROPERTY_MAX_CHARS = 127;  // the installer reads properties into 128 characters
const int MAX_PROPERTY_STEPS = 1024;    // as the installer: a value that refers to itself ends here

// Only UTF-8 and the GB encodings map; any other result gives 0, which Lookup treats as ASCII
// only.
unsigned int CodePageOf(OvXmlEncoding encoding)
{
    switch (encoding) {
    case OvXmlEncodingUtf8: return 65001;
    case OvXmlEncodingGbk:
    case OvXmlEncodingGb2312: return 936;
    case OvXmlEncodingGb18030: return 54936;
    default: return 0;
    }
}

}  // namespace

// Counts lead bytes and skips continuation bytes (10xxxxxx); a lead byte of 0xF0 or above counts
// 2. For example, "é" (C3 A9) counts 1 and F0 9F 98 80 counts 2.
size_t Utf16Length(const std::string& strUtf8)
{
    size_t nLength = 0;
    for (unsigned char c : strUtf8) {
        if ((c & 0xC0) != 0x80)
            nLength += c >= 0xF0 ? 2 : 1;  // four-byte forms need a surrogate pair
    }
    return nLength;
}

bool CLanguageTexts::Load(const std::string& strDocument, const std::string& strWhat, std::string& strError)
{
    _strWhat = strWhat;
    // Cleared so that a failed Load leaves no tree from an earlier document.
    _document.Clear();
    LanguageDocumentStatus status = CheckLanguageDocument(strDocument, _document);
    if (status != LANGDOC_OK) {
        strError = strWhat + ": " + LanguageDocumentMessage(status, _document);
        return false;
    }
    const char* pszEncoding = LeadingDeclaration(_document)->Encoding();
    _nCodePage = CodePageOf(EncodingFromName(pszEncoding));
    return true;
}

bool CLanguageTexts::Lookup(const char* pszTable, const std::string& strKey, std::string& strUtf8,
                            std::string& strError) const
{
    // Follows config/TABLE/KEY, taking the first matching element at each level; a miss at any
    // level gives the same "missing" message.
    const TiXmlElement* pConfig = _document.FirstChildElement("config");
    const TiXmlElement* pTable = pConfig ? pConfig->FirstChildElement(pszTable) : nullptr;
    const TiXmlElement* pKey = pTable ? pTable->FirstChildElement(strKey.c_str()) : nullptr;
    if (!pKey) {
        strError = _strWhat + ": " + pszTable + "/" + strKey + " is missing";
        return false;
    }
    // An element with no text reads as an empty string.
    std::string strText = pKey->GetText() ? pKey->GetText() : "";
    if (_nCodePage == 0) {
        for (unsigned char c : strText) {
            if (c >= 0x80) {
                strError = _strWhat + ": " + pszTable + "/" + strKey +
                           " is not ASCII, and the document declares no encoding (the installer reads it in the "
                           "system's code page)";
                return false;
            }
        }
        strUtf8 = strText;
        return true;
    }
    std::string strReason;
    if (!CodePageToUtf8(strText, _nCodePage, strUtf8, strReason)) {
        strError = _strWhat + ": " + pszTable + "/" + strKey + ": " + strReason;
        return false;
    }
    return true;
}

bool CLanguageTexts::String(const char* pszKey, size_t nMaxChars, std::string& strUtf8, std::string& strError) const
{
    const std::string strWhere = _strWhat + ": UIStringTable/" + pszKey;
    if (!Lookup("UIStringTable", pszKey, strUtf8, strError))
        return false;
    // Checked before any replacement and again after each one.
    if (Utf16Length(strUtf8) > nMaxChars) {
        strError = strWhere + " is longer than " + std::to_string(nMaxChars) + " characters";
        return false;
    }
    // References are replaced from the start again each time, as the installer does.
    for (int nStep = 0;; ++nStep) {
        size_t nBegin = strUtf8.find("$(");
        if (nBegin == std::string::npos)
            break;
        size_t nEnd = strUtf8.find(')', nBegin + 2);
        if (nEnd == std::string::npos) {
            strError = strWhere + " has \"$(\" without \")\"";
            return false;
        }
        // Tested only once another complete reference is found, so a property whose value is
        // "$(ITSELF)" fails here after 1024 replacements.
        if (nStep >= MAX_PROPERTY_STEPS) {
            strError = strWhere + " refers to properties that never end (a value refers to itself)";
            return false;
        }
        std::string strName = strUtf8.substr(nBegin + 2, nEnd - nBegin - 2), strValue;
        if (!Lookup("PropertyTable", strName, strValue, strError))
            return false;
        // Each property value is limited to 127 UTF-16 units on its own.
        if (Utf16Length(strValue) > PROPERTY_MAX_CHARS) {
            strError = _strWhat + ": PropertyTable/" + strName + " is longer than 127 characters";
            return false;
        }
        // The scan restarts from the beginning, so references inside the inserted value are
        // expanded too.
        strUtf8.replace(nBegin, nEnd + 1 - nBegin, strValue);
        if (Utf16Length(strUtf8) > nMaxChars) {
            strError = strWhere + " is longer than " + std::to_string(nMaxChars) + " characters with its properties";
            return false;
        }
    }
    // Replaces the two characters '\' 'n' with CR LF; advancing by 2 skips the inserted pair.
    for (size_t nPos = 0; (nPos = strUtf8.find("\\n", nPos)) != std::string::npos; nPos += 2)
        strUtf8.replace(nPos, 2, "\r\n");
    return true;
}
