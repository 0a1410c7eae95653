// What the installer requires of the plain document inside a language file, in
// portable code (no Windows header): the installer's XML layer takes its parse, its
// declaration rule and its encoding names from here, and vantor-pack checks every
// document it signs with the same code.
#pragma once

#include <stddef.h>

#include <string>

#include "config/OvXml.h"

class TiXmlDeclaration;
class TiXmlDocument;

// The parser descends once per nested element, so a document of a few hundred KB
// could exhaust the stack. Documents nesting deeper than this are refused unparsed.
const int kMaxXmlNesting = 256;

// True when the text (up to its first NUL or nLength bytes) opens more than
// kMaxXmlNesting elements inside each other. Comments, CDATA sections, declarations
// and quoted attribute values are passed over where the parser passes over them;
// anything else that starts with '<' and does not end with "/>" counts as an opening,
// so the answer errs towards deeper, never shallower.
bool XmlNestsTooDeep(const char* pszText, size_t nLength);

// Parses NUL-terminated text the way the installer does: up to the first NUL, the
// encoding left to the parser (a byte-order mark or the declaration decides). False
// when the parser reports an error, and unparsed when the text nests too deep.
bool ParseXmlText(TiXmlDocument& document, const char* pszText);

// The document's XML declaration when it is its very first node, else null.
const TiXmlDeclaration* LeadingDeclaration(const TiXmlDocument& document);

// The code of an encoding named in a declaration, compared without regard to case;
// OvXmlEncodingUnknown for any other name and for null.
OvXmlEncoding EncodingFromName(const char* pszName);

enum LanguageDocumentStatus {
    LANGDOC_OK = 0,
    LANGDOC_UNPARSED,          // the parser rejects it: the installer does not load it
    LANGDOC_NO_DECLARATION,    // no XML declaration as the first node: the installer does not load it
    LANGDOC_UNKNOWN_ENCODING,  // the declaration names an encoding the installer has no code page for
    LANGDOC_TOO_DEEP,          // elements nest deeper than kMaxXmlNesting: the installer does not load it
};

// Checks a plain language document, parsed into document. A declaration without an
// encoding is accepted: the installer reads such a document in the system's ANSI
// code page, as documented. One that names an encoding other than the four the
// installer knows is refused: the installer would load it, but read it in the ANSI
// code page of whatever system it runs on, not in the encoding it names.
LanguageDocumentStatus CheckLanguageDocument(const std::string& strText, TiXmlDocument& document);

// A one-line English reason for a status other than LANGDOC_OK, for tools.
std::string LanguageDocumentMessage(LanguageDocumentStatus status, const TiXmlDocument& document);
