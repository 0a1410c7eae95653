/*
 * Checks a language document the way the installer loads it. Text whose tags nest too deeply is
 * refused before TinyXML parses it, the document must start with an XML declaration, and any
 * encoding it names has to be one of four known names. CheckLanguageDocument runs these checks in
 * that order and returns the first one that fails. LanguageDocumentMessage turns that status into
 * a one-line message, reading the error text and row, or the declaration, back from the same
 * parsed document. The depth check is a light scan over the raw bytes, not a parser.
 */
#include "config/LanguageDocument.h"

#include <ctype.h>
#include <string.h>

#include <tinyxml.h>

namespace {

// Case-blind comparison in the C locale, as the installer has always compared names.
bool EqualIgnoringCase(const char* pszA, const char* pszB)
{
    // Stops at the end of the shorter string; the two are equal only if both end together: "UTF-8"
    // equals "utf-8", but "utf-8x" does not.
    for (; *pszA && *pszB; ++pszA, ++pszB) {
        if (tolower((unsigned char)*pszA) != tolower((unsigned char)*pszB))
            return false;
    }
    return *pszA == *pszB;
}

// Control characters of a value quoted in a one-line message become '?'.
std::string Printable(const char* pszText)
{
    std::string strText = pszText ? pszText : "";
    for (char& c : strText) {
        // Keeps a newline or tab in parser text or an encoding name from splitting the one-line
        // message: "a\nb" becomes "a?b".
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    }
    return strText;
}

// Position just past the first occurrence of pszEnd at or after i, or nLength.
size_t Past(const char* pszText, size_t nLength, size_t i, const char* pszEnd)
{
    size_t nEnd = strlen(pszEnd);
    // Gives nLength when the end marker is absent, so an unclosed comment or section takes up the
    // rest of the text.
    for (; i + nEnd <= nLength; ++i) {
        if (memcmp(pszText + i, pszEnd, nEnd) == 0)
            return i + nEnd;
    }
    return nLength;
}

bool StartsWith(const char* pszText, size_t nLength, size_t i, const char* pszStart)
{
    size_t n = strlen(pszStart);
    return i + n <= nLength && memcmp(pszText + i, pszStart, n) == 0;
}

}  // namespace

bool XmlNestsTooDeep(const char* pszText, size_t nLength)
{
    // Only the text before the first NUL is scanned, since a NUL ends the text passed to the
    // parser.
    const void* pNul = memchr(pszText, '\0', nLength);
    if (pNul)
        nLength = (size_t)((const char*)pNul - pszText);
    int nDepth = 0;
    size_t i = 0;
    while (i < nLength) {
        if (pszText[i] != '<') {
            ++i;
        } else if (StartsWith(pszText, nLength, i, "<!--")) {
            i = Past(pszText, nLength, i + 4, "-->");
        } else if (StartsWith(pszText, nLength, i, "<![CDATA[")) {
            i = Past(pszText, nLength, i + 9, "]]>");
        } else if (StartsWith(pszText, nLength, i, "<?")) {
            // The parser ends a declaration at its first '>', not at "?>".
            i = Past(pszText, nLength, i + 2, ">");
        } else if (StartsWith(pszText, nLength, i, "<!")) {
            i = Past(pszText, nLength, i + 2, ">");
        } else if (StartsWith(pszText, nLength, i, "</")) {
            // A stray closing tag never takes the depth below 0.
            if (nDepth > 0)
                --nDepth;
            i = Past(pszText, nLength, i + 2, ">");
        } else {
            // An opening tag: to its '>', passing over quoted attribute values.
            size_t j = i + 1;
            char chQuote = 0;
            for (; j < nLength; ++j) {
                char ch = pszText[j];
                if (chQuote) {
                    if (ch == chQuote)
                        chQuote = 0;
                } else if (ch == '"' || ch == '\'') {
                    chQuote = ch;
                } else if (ch == '>') {
                    break;
                }
            }
            // A tag ending in "/>" closes itself and adds no depth, while a tag cut off by the end
            // of the text counts as opening: "<a><b/>" reaches depth 1.
            if (j >= nLength || pszText[j - 1] != '/') {
                // Stops as soon as the depth passes the limit, without scanning the rest.
                if (++nDepth > kMaxXmlNesting)
                    return true;
            }
            i = j + 1;
        }
    }
    return false;
}

bool ParseXmlText(TiXmlDocument& document, const char* pszText)
{
    // Checked first, so the parser never sees text nested beyond the limit.
    if (XmlNestsTooDeep(pszText, strlen(pszText)))
        return false;
    document.Parse(pszText, nullptr, TIXML_ENCODING_UNKNOWN);
    return !document.Error();
}

const TiXmlDeclaration* LeadingDeclaration(const TiXmlDocument& document)
{
    const TiXmlNode* pFirst = document.FirstChild();
    // A declaration counts only as the very first node; one placed after a comment or an element
    // is not found.
    return pFirst ? pFirst->ToDeclaration() : nullptr;
}

OvXmlEncoding EncodingFromName(const char* pszName)
{
    static const struct {
        const char* pszName;
        OvXmlEncoding encoding;
    } kNames[] = {
        {"utf-8", OvXmlEncodingUtf8},
        {"gbk", OvXmlEncodingGbk},
        {"gb2312", OvXmlEncodingGb2312},
        {"gb18030", OvXmlEncodingGb18030},
    };
    for (const auto& name : kNames) {
        // A null name matches nothing and gives OvXmlEncodingUnknown.
        if (pszName && EqualIgnoringCase(pszName, name.pszName))
            return name.encoding;
    }
    return OvXmlEncodingUnknown;
}

LanguageDocumentStatus CheckLanguageDocument(const std::string& strText, TiXmlDocument& document)
{
    // Checked before ParseXmlText, which repeats the scan, so a text nested too deep is reported
    // as LANGDOC_TOO_DEEP rather than as unparsed.
    if (XmlNestsTooDeep(strText.c_str(), strText.size()))
        return LANGDOC_TOO_DEEP;
    if (!ParseXmlText(document, strText.c_str()))
        return LANGDOC_UNPARSED;
    const TiXmlDeclaration* pDeclaration = LeadingDeclaration(document);
    if (!pDeclaration)
        return LANGDOC_NO_DECLARATION;
    const char* pszEncoding = pDeclaration->Encoding();
    // A declaration with no encoding, or an empty one, passes; only a named encoding that is not
    // in the table fails.
    if (pszEncoding && *pszEncoding && EncodingFromName(pszEncoding) == OvXmlEncodingUnknown)
        return LANGDOC_UNKNOWN_ENCODING;
    return LANGDOC_OK;
}

std::string LanguageDocumentMessage(LanguageDocumentStatus status, const TiXmlDocument& document)
{
    switch (status) {
    case LANGDOC_OK:
        return "the installer reads it";
    case LANGDOC_UNPARSED: {
        std::string strMessage = "the installer cannot parse it: " + Printable(document.ErrorDesc());
        // The line is added only when the parser reported a row above 0.
        if (document.ErrorRow() > 0)
            strMessage += " (line " + std::to_string(document.ErrorRow()) + ")";
        return strMessage;
    }
    case LANGDOC_NO_DECLARATION:
        return "the document must begin with its XML declaration (<?xml ... encoding=...?>), or the installer "
               "does not load it";
    case LANGDOC_TOO_DEEP:
        return "elements nest deeper than " + std::to_string(kMaxXmlNesting) + " levels, which the installer refuses";
    case LANGDOC_UNKNOWN_ENCODING: {
        // Reads the declaration back from the document, so this has to be the document that
        // CheckLanguageDocument parsed.
        const TiXmlDeclaration* pDeclaration = LeadingDeclaration(document);
        return "the declaration names the encoding \"" + Printable(pDeclaration ? pDeclaration->Encoding() : "") +
               "\", which the installer does not know: it would read the text in the system's ANSI code page "
               "(use utf-8, gbk, gb2312 or gb18030)";
    }
    }
    // Reached only for a value outside the listed statuses.
    return "unknown failure";
}
