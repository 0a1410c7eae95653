/*
 * Puts the tinyxml parser behind opaque handles, each a TiXmlNode pointer cast to OvXmlNode and
 * back, so callers never see the library. Both loaders scan the text with XmlNestsTooDeep and
 * refuse over-deep documents before the recursive parser sees them. A successful load hands the
 * caller a document that must outlive every node handle and string taken from it, and OvXmlFree
 * deletes it. OvXmlGetEncoding takes the leading declaration from LanguageDocument's helpers and
 * maps its name to an OvXmlEncoding.
 */
#include "config/OvXml.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <tinyxml.h>

#include "config/LanguageDocument.h"
#include "log/OvLog.h"

namespace {

TiXmlNode* ToNode(OvXmlNode hNode)
{
    return reinterpret_cast<TiXmlNode*>(hNode);
}

OvXmlNode ToHandle(TiXmlNode* pNode)
{
    return reinterpret_cast<OvXmlNode>(pNode);
}

// Reads the file once before the library does, to refuse a document that nests too
// deep for the library's recursive parser. 0 when it may be parsed; a file that cannot
// be read is left to the library, which reports it as before.
uint32_t CheckFileNesting(const char* pszPath)
{
    // The N flag is the Microsoft C runtime's mark that the file handle is not inherited by child
    // processes.
    FILE* pFile = fopen(pszPath, "rbN");
    if (!pFile)
        return 0;
    // The size comes from seeking to the end; a failed seek leaves -1, so no buffer is allocated.
    long nSize = fseek(pFile, 0, SEEK_END) == 0 ? ftell(pFile) : -1;
    // A buffer is made only for a positive size and a successful rewind; an empty file gets none
    // and is handed to the library unscanned.
    char* pText = nSize > 0 && fseek(pFile, 0, SEEK_SET) == 0 ? static_cast<char*>(malloc((size_t)nSize)) : nullptr;
    size_t nRead = pText ? fread(pText, 1, (size_t)nSize, pFile) : 0;
    fclose(pFile);
    // A positive size with no buffer is reported as out of memory rather than passed on.
    if (nSize > 0 && !pText)
        return OVXML_E_OUTOFMEMORY;
    // Only the bytes actually read are scanned, and the scan also stops at the first NUL.
    bool bTooDeep = pText && XmlNestsTooDeep(pText, nRead);
    free(pText);
    if (!bTooDeep)
        return 0;
    OVLOG(OV_LOG_ERROR, "OvXmlLoadFromFile()->%s nests elements deeper than %d levels.", pszPath, kMaxXmlNesting);
    return OVXML_E_PARSE;
}

}  // namespace

uint32_t OvXmlLoadFromFile(const char* pszPath, OvXmlNode* phDocument)
{
    if (!pszPath || !phDocument) {
        OVLOG(OV_LOG_ERROR, "OvXmlLoadFromFile()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    *phDocument = nullptr;

    // The file is read twice, once here and once by the library, so a deep document is refused
    // without building any tree.
    uint32_t u4Depth = CheckFileNesting(pszPath);
    if (u4Depth != 0)
        return u4Depth;

    TiXmlDocument* pDocument = new (std::nothrow) TiXmlDocument();
    if (!pDocument)
        return OVXML_E_OUTOFMEMORY;
    // The library tells UTF-8 from legacy text by a byte-order mark or the declaration.
    if (!pDocument->LoadFile(pszPath, TIXML_ENCODING_UNKNOWN)) {
        OVLOG(OV_LOG_ERROR, "OvXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in %s: %s",
              pDocument->Value(), pDocument->ErrorDesc());
        // The failed document is deleted here, so *phDocument keeps the null set above.
        delete pDocument;
        return OVXML_E_PARSE;
    }
    *phDocument = ToHandle(pDocument);
    return 0;
}

uint32_t OvXmlLoadFromMemory(const char* pText, uint32_t u4Length, OvXmlNode* phDocument)
{
    if (!pText || !phDocument) {
        OVLOG(OV_LOG_ERROR, "OvXmlLoadFromMemory()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    *phDocument = nullptr;

    // The parser reads up to a NUL: give it a terminated copy when the bytes lack one.
    char* pCopy = nullptr;
    const char* pszText = pText;
    // A length of 0, or bytes ending in NUL, are parsed in place. For "abc" with length 3, a
    // 4-byte copy "abc\0" is made; for length 4 ending in NUL, none is made.
    if (u4Length != 0 && pText[u4Length - 1] != '\0') {
        pCopy = static_cast<char*>(malloc(static_cast<size_t>(u4Length) + 1));
        if (!pCopy)
            return OVXML_E_OUTOFMEMORY;
        memcpy(pCopy, pText, u4Length);
        pCopy[u4Length] = '\0';
        pszText = pCopy;
    }

    uint32_t u4Result = 0;
    TiXmlDocument* pDocument = new (std::nothrow) TiXmlDocument();
    if (!pDocument) {
        u4Result = OVXML_E_OUTOFMEMORY;
    } else {
        // strlen stops at the first NUL, just where the parser stops, so both see the same text.
        if (XmlNestsTooDeep(pszText, strlen(pszText))) {
            OVLOG(OV_LOG_ERROR, "OvXmlLoadFromMemory()->The document nests elements deeper than %d levels.",
                  kMaxXmlNesting);
            delete pDocument;
            u4Result = OVXML_E_PARSE;
        } else if (!ParseXmlText(*pDocument, pszText)) {
            OVLOG(OV_LOG_ERROR, "OvXmlLoadFromMemory()->Failed to call TiXmlDocument::Parse, Error: %s",
                  pDocument->ErrorDesc());
            delete pDocument;
            u4Result = OVXML_E_PARSE;
        } else {
            *phDocument = ToHandle(pDocument);
        }
    }
    // Runs on every path; with no copy made pCopy is null and free does nothing.
    free(pCopy);
    return u4Result;
}

uint32_t OvXmlGetEncoding(OvXmlNode hNode, OvXmlEncoding* pEncoding)
{
    // Any node handle is accepted; the encoding comes from the document that owns it.
    TiXmlDocument* pDocument = hNode ? ToNode(hNode)->GetDocument() : nullptr;
    if (!pEncoding || !pDocument) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetEncoding()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    // An empty document gets the same code as one whose first node is not a declaration.
    const TiXmlNode* pFirst = pDocument->FirstChild();
    if (!pFirst) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetEncoding()->The xml document has no children!");
        return OVXML_E_NO_DECLARATION;
    }
    const TiXmlDeclaration* pDeclaration = LeadingDeclaration(*pDocument);
    if (!pDeclaration) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetEncoding()->The xml document has no declaration!");
        return OVXML_E_NO_DECLARATION;
    }
    *pEncoding = EncodingFromName(pDeclaration->Encoding());
    return 0;
}

uint32_t OvXmlFree(OvXmlNode hDocument)
{
    TiXmlDocument* pDocument = hDocument ? ToNode(hDocument)->ToDocument() : nullptr;
    if (!pDocument) {
        OVLOG(OV_LOG_ERROR, "OvXmlFree()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    delete pDocument;
    return 0;
}

uint32_t OvXmlGetChildren(OvXmlNode hNode, OvXmlNode* phChildren, uint32_t* pu4Count)
{
    if (!hNode || !pu4Count) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetChildren()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    TiXmlNode* pNode = ToNode(hNode);
    // Two passes over the children: the first counts elements only, skipping text and comments,
    // and the second fills the array in the same order.
    uint32_t u4Elements = 0;
    for (TiXmlNode* pChild = pNode->FirstChild(); pChild; pChild = pChild->NextSibling()) {
        if (pChild->ToElement())
            ++u4Elements;
    }
    if (phChildren) {
        // With 3 element children and *pu4Count of 2, this returns OVXML_E_ARRAY_TOO_SMALL and
        // leaves the array and the count as they were.
        if (*pu4Count < u4Elements)
            return OVXML_E_ARRAY_TOO_SMALL;
        uint32_t i = 0;
        for (TiXmlNode* pChild = pNode->FirstChild(); pChild; pChild = pChild->NextSibling()) {
            if (pChild->ToElement())
                phChildren[i++] = ToHandle(pChild);
        }
    }
    *pu4Count = u4Elements;
    return 0;
}

uint32_t OvXmlGetSingleChild(OvXmlNode hNode, const char* pszName, OvXmlNode* phChild)
{
    if (!hNode || !pszName || !phChild) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetSingleChild()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    *phChild = ToHandle(ToNode(hNode)->FirstChild(pszName));
    return 0;
}

uint32_t OvXmlGetClassName(OvXmlNode hNode, const char** ppszText)
{
    if (!hNode || !ppszText) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetClassName()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    const TiXmlElement* pElement = ToNode(hNode)->ToElement();
    if (!pElement) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetClassName()->Invalid parameter(Not an element)!");
        return OVXML_E_INVALID_PARAMETER;
    }
    *ppszText = pElement->GetText();
    return 0;
}

uint32_t OvXmlGetAttribute(OvXmlNode hNode, const char* pszName, const char** ppszValue)
{
    if (!hNode || !pszName || !ppszValue) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetAttribute()->Invalid parameter!");
        return OVXML_E_INVALID_PARAMETER;
    }
    const TiXmlElement* pElement = ToNode(hNode)->ToElement();
    if (!pElement) {
        OVLOG(OV_LOG_ERROR, "OvXmlGetAttribute()->Invalid parameter(Not an element)!");
        return OVXML_E_INVALID_PARAMETER;
    }
    *ppszValue = pElement->Attribute(pszName);
    return *ppszValue ? 0 : OVXML_E_NO_ATTRIBUTE;
}
