// A small YAML writer for the manifests vantor-pack writes: block mappings and
// sequences of scalars, written line by line. No YAML library is needed for so little.
#pragma once

#include <stdint.h>

#include <string>

// The scalar as YAML text: plain when that is certain to load back as the same
// string (ASCII letters first, then letters, digits, blanks and . _ - / ( ) + , only,
// no trailing blank, and not a word that loaders take for a boolean or null), else
// double-quoted with escapes. Every other value is quoted, so ':' '#' quotes,
// leading '-', '{', '&', '*', '!', '%', '@' and digits (which could load as numbers)
// all come back as the text they were. strUtf8 must be valid UTF-8 (IsValidUtf8).
std::string YamlScalar(const std::string& strUtf8);

bool IsValidUtf8(const std::string& strText);
// The code point of valid UTF-8 at nPos; moves nPos past it.
uint32_t NextCodePoint(const std::string& strUtf8, size_t& nPos);

// Lines of one YAML document. Keys are written as they are given (the manifests'
// keys are plain words); values go through YamlScalar.
class CYamlWriter {
public:
    // "KEY: VALUE" at the given depth (two blanks each).
    void Scalar(int nDepth, const char* pszKey, const std::string& strValue);
    void Number(int nDepth, const char* pszKey, int64_t n8Value);
    // "KEY:", a mapping or sequence follows one level deeper.
    void Open(int nDepth, const char* pszKey);
    // "- " starts a sequence item; the item's first key goes on the same line.
    void Item(int nDepth, const char* pszKey, const std::string& strValue);
    void ItemNumber(int nDepth, const char* pszKey, int64_t n8Value);
    void ItemNumber(int nDepth, int64_t n8Value);
    // "# TEXT": TEXT must be one line.
    void Comment(const std::string& strText);

    const std::string& Text() const { return _strText; }

private:
    void Indent(int nDepth);
    std::string _strText;
};
