// XML access layer: every document the installer reads (the install configuration
// and the content of the language files) goes through these free functions.
// Each returns 0 or one of the result codes below and logs bad arguments and parse
// failures at error level. Strings handed out are the parser's narrow text, byte
// for byte, and stay valid until their document is freed.
#pragma once

#include <stdint.h>

// Opaque handle of a document or of any node in it. A document handle belongs to
// the caller (release it with OvXmlFree); node handles belong to their document.
typedef struct OvXmlNodeTag* OvXmlNode;

// Encoding named in a document's XML declaration.
enum OvXmlEncoding : int32_t {
    OvXmlEncodingUnknown = -1,  // another name, or no encoding attribute
    OvXmlEncodingUtf8 = 0,
    OvXmlEncodingGbk = 1,
    OvXmlEncodingGb18030 = 2,
    OvXmlEncodingGb2312 = 3,
};

// Result codes of this layer.
constexpr uint32_t OVXML_E_OUTOFMEMORY = 0xE0600002;      // no memory for a terminated copy of the text
constexpr uint32_t OVXML_E_NO_DECLARATION = 0xE0600003;   // no child nodes, or the first is no declaration
constexpr uint32_t OVXML_E_ARRAY_TOO_SMALL = 0xE0600005;  // caller's array is too small for the children
constexpr uint32_t OVXML_E_INVALID_PARAMETER = 0xE0600007;  // null pointer, or a node of the wrong kind
constexpr uint32_t OVXML_E_NO_ATTRIBUTE = 0xE0607003;     // the element has no attribute of that name
constexpr uint32_t OVXML_E_PARSE = 0xE0609000;            // the parser rejected the file or text

// Loads and parses a file (path in the system code page). *phDocument is null on failure.
uint32_t OvXmlLoadFromFile(const char* pszPath, OvXmlNode* phDocument);

// Parses u4Length bytes of text; a length of 0 means the text is NUL-terminated.
uint32_t OvXmlLoadFromMemory(const char* pText, uint32_t u4Length, OvXmlNode* phDocument);

// Encoding of the declaration of hNode's document, which must be its very first node.
uint32_t OvXmlGetEncoding(OvXmlNode hNode, OvXmlEncoding* pEncoding);

// Releases a whole document; any other node is refused.
uint32_t OvXmlFree(OvXmlNode hDocument);

// Element children of hNode in document order. phChildren null: *pu4Count receives
// their number. Otherwise *pu4Count is the array's size on entry (unchanged when too small).
uint32_t OvXmlGetChildren(OvXmlNode hNode, OvXmlNode* phChildren, uint32_t* pu4Count);

// First child of any kind whose value equals pszName byte for byte; null when none.
uint32_t OvXmlGetSingleChild(OvXmlNode hNode, const char* pszName, OvXmlNode* phChild);

// Text content of an element (its first child when that is text), else null.
uint32_t OvXmlGetClassName(OvXmlNode hNode, const char** ppszText);

// Value of an element's attribute; OVXML_E_NO_ATTRIBUTE (not logged) with null when missing.
uint32_t OvXmlGetAttribute(OvXmlNode hNode, const char* pszName, const char** ppszValue);
