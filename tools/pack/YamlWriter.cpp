/*
 * Turns strings into YAML scalars and builds a YAML document as text, one line per call.
 * YamlScalar writes a string plain only when CanBePlain shows it loads back unchanged. Otherwise
 * DoubleQuoted escapes it code point by code point through NextCodePoint, which expects input that
 * IsValidUtf8 has accepted. CYamlWriter appends each line to _strText with the indent for its
 * depth. The writer keeps no structure, so the caller's depths and call order alone make the lines
 * nest.
 */
#include "tools/pack/YamlWriter.h"

#include <stdio.h>
#include <string.h>

namespace {

// Words a YAML 1.1 or 1.2 loader resolves to true, false or null when unquoted.
const char* const RESERVED_WORDS[] = {"y", "n", "yes", "no", "on", "off", "true", "false", "null", "~"};

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Compares case-insensitively in ASCII only, so "Off", "TRUE" and "Null" all count as reserved.
bool IsReservedWord(const std::string& strText)
{
    std::string strLower = strText;
    for (char& c : strLower)
        c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    for (const char* pszWord : RESERVED_WORDS) {
        if (strLower == pszWord)
            return true;
    }
    return false;
}

// The leading letter rules out a digit, '-' or indicator first, and the allowed set holds no ':'
// or '#'. Example: "Setup (x86)" stays plain; "1.0" is quoted because it starts with a digit, and
// "No" because it is reserved.
bool CanBePlain(const std::string& strText)
{
    if (strText.empty() || !IsAsciiLetter(strText[0]) || strText.back() == ' ' || IsReservedWord(strText))
        return false;
    for (char c : strText) {
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && !strchr(" ._-/()+,", c))
            return false;
    }
    return true;
}

std::string DoubleQuoted(const std::string& strText)
{
    std::string strOut = "\"";
    size_t nPos = 0;
    while (nPos < strText.size()) {
        // nStart marks the code point's first byte, so a character that needs no escape is copied
        // as its own bytes.
        size_t nStart = nPos;
        uint32_t u4Code = NextCodePoint(strText, nPos);
        switch (u4Code) {
        case '"': strOut += "\\\""; continue;
        case '\\': strOut += "\\\\"; continue;
        case '\n': strOut += "\\n"; continue;
        case '\r': strOut += "\\r"; continue;
        case '\t': strOut += "\\t"; continue;
        default: break;
        }
        // Control characters, and the characters YAML reads as line breaks (NEL,
        // U+2028, U+2029), as a byte-order mark or refuse (U+FFFE, U+FFFF) would not come back as they were.
        if (u4Code < 0x20 || (u4Code >= 0x7F && u4Code <= 0x9F) || u4Code == 0x2028 || u4Code == 0x2029 ||
            u4Code == 0xFEFF || u4Code == 0xFFFE || u4Code == 0xFFFF) {
            char szEscape[8];
            snprintf(szEscape, sizeof(szEscape), "\\u%04X", (unsigned)u4Code);
            strOut += szEscape;
        } else {
            strOut.append(strText, nStart, nPos - nStart);
        }
    }
    return strOut + "\"";
}

}  // namespace

uint32_t NextCodePoint(const std::string& strUtf8, size_t& nPos)
{
    // The lead byte alone gives the length: 0xF0 and up has three continuation bytes, 0xE0 and up
    // two, others one. The mask 0x3F >> nMore keeps the lead's value bits, 0x0F for a three-byte
    // form. Nothing checks bounds, so the input must be valid UTF-8.
    unsigned char c = (unsigned char)strUtf8[nPos++];
    if (c < 0x80)
        return c;
    int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t u4Code = c & (0x3F >> nMore);
    while (nMore-- > 0)
        u4Code = (u4Code << 6) | ((unsigned char)strUtf8[nPos++] & 0x3F);
    return u4Code;
}

bool IsValidUtf8(const std::string& strText)
{
    size_t nPos = 0;
    while (nPos < strText.size()) {
        unsigned char c = (unsigned char)strText[nPos];
        // nMore counts the continuation bytes the lead byte announces; it is -1 for a stray
        // continuation byte or a lead of 0xF8 and up. The size test refuses a sequence cut off at
        // the end.
        int nMore = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (nMore < 0 || strText.size() - nPos <= (size_t)nMore)
            return false;
        // 0x7F >> nMore keeps one bit more than the lead's value bits, but that bit is the
        // prefix's 0, so it adds nothing.
        uint32_t u4Code = c & (0x7F >> nMore);
        for (int i = 1; i <= nMore; ++i) {
            unsigned char d = (unsigned char)strText[nPos + i];
            if ((d & 0xC0) != 0x80)
                return false;
            u4Code = (u4Code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const uint32_t MIN_CODE[] = {0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0, below MIN_CODE[1] = 0x80, so this overlong NUL is refused;
        // ED A0 80 decodes to 0xD800, a surrogate.
        if (u4Code < MIN_CODE[nMore] || (u4Code >= 0xD800 && u4Code <= 0xDFFF) || u4Code > 0x10FFFF)
            return false;
        nPos += nMore + 1;
    }
    return true;
}

std::string YamlScalar(const std::string& strUtf8)
{
    // An empty string fails CanBePlain and comes out as "".
    return CanBePlain(strUtf8) ? strUtf8 : DoubleQuoted(strUtf8);
}

void CYamlWriter::Indent(int nDepth)
{
    // Two blanks per level: depth 2 gives four.
    _strText.append((size_t)nDepth * 2, ' ');
}

void CYamlWriter::Scalar(int nDepth, const char* pszKey, const std::string& strValue)
{
    Indent(nDepth);
    // Only the value is escaped; the key goes out as given.
    _strText += std::string(pszKey) + ": " + YamlScalar(strValue) + "\n";
}

void CYamlWriter::Number(int nDepth, const char* pszKey, int64_t n8Value)
{
    Indent(nDepth);
    // Numbers bypass YamlScalar so that they load as integers rather than strings.
    _strText += std::string(pszKey) + ": " + std::to_string(n8Value) + "\n";
}

void CYamlWriter::Open(int nDepth, const char* pszKey)
{
    Indent(nDepth);
    _strText += std::string(pszKey) + ":\n";
}

void CYamlWriter::Item(int nDepth, const char* pszKey, const std::string& strValue)
{
    Indent(nDepth);
    // The indent comes before "- ", so the item's further keys line up under the first one when
    // written at depth + 1.
    _strText += "- " + std::string(pszKey) + ": " + YamlScalar(strValue) + "\n";
}

void CYamlWriter::ItemNumber(int nDepth, const char* pszKey, int64_t n8Value)
{
    Indent(nDepth);
    _strText += "- " + std::string(pszKey) + ": " + std::to_string(n8Value) + "\n";
}

void CYamlWriter::ItemNumber(int nDepth, int64_t n8Value)
{
    Indent(nDepth);
    // A bare sequence element without a key.
    _strText += "- " + std::to_string(n8Value) + "\n";
}

void CYamlWriter::Comment(const std::string& strText)
{
    // Written at column 0 whatever the depth, and unescaped, so a line break in the text would end
    // the comment early.
    _strText += "# " + strText + "\n";
}
