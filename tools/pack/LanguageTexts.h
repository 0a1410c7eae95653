// The UI strings of a plain language document, as the installer's GetString gives
// them (config/UIConfig.cpp): the UIStringTable text with every $(name) replaced by
// the PropertyTable value and every backslash-n pair by a line break, in UTF-8.
#pragma once

#include <stddef.h>

#include <string>

#include <tinyxml.h>

class CLanguageTexts {
public:
    // strDocument: the plain XML bytes; strWhat names it in messages. Fails where the
    // installer would not load it, and where its encoding cannot be converted here.
    bool Load(const std::string& strDocument, const std::string& strWhat, std::string& strError);

    // False with a one-line reason wherever the installer's lookup fails, and so
    // would use an empty text: a missing key or property, "$(" without ")", a
    // property of 128 characters or more, or a text of more than nMaxChars UTF-16
    // characters (the installer's buffer less its terminator).
    bool String(const char* pszKey, size_t nMaxChars, std::string& strUtf8, std::string& strError) const;

private:
    // A table's value converted to UTF-8, unexpanded; false when the key is missing.
    bool Lookup(const char* pszTable, const std::string& strKey, std::string& strUtf8, std::string& strError) const;

    TiXmlDocument _document;
    unsigned int _nCodePage = 0;  // 0: none declared, so only ASCII texts are certain
    std::string _strWhat;
};

// Length of UTF-8 text in UTF-16 code units, as the installer counts.
size_t Utf16Length(const std::string& strUtf8);
