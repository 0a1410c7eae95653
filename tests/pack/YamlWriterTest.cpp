// The manifests' YAML scalars: each value, written by CYamlWriter, is loaded back by
// Debian's YAML loader (validate-manifest.py --dump) as the same string; the values
// that need no quotes are written plain.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "tests/pack/PackTestFiles.h"
#include "tools/pack/YamlWriter.h"

namespace {

std::string Escaped(const std::string& strText)
{
    std::string strOut;
    for (char c : strText)
        strOut += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return strOut;
}

// Each value is both checked for plain or quoted output and loaded back by the YAML loader.
TEST(YamlWriter, ScalarsLoadBackAsTheSameStrings)
{
    const struct {
        const char* pszValue;
        // True when YamlScalar must return the value unchanged; every other value must come back
        // quoted or escaped.
        bool bPlain;
    } cases[] = {
        {"QuillAssist", true},
        {"Quill Sample Works", true},
        {"en-US", true},
        {"key: value", false},          // a mapping
        {"a #comment", false},          // the rest a comment
        {"Quill:Works", false},
        {"- item", false},              // a sequence
        {"-Quill", false},
        {"{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}", false},  // a flow mapping
        {"[x]", false},
        {"&anchor", false},
        {"*alias", false},
        {"!tag", false},
        {"%directive", false},
        {"@reserved", false},
        {"`reserved", false},
        {"|literal", false},
        {">folded", false},
        {"'single'", false},
        {"\"double\"", false},
        {"back\\slash", false},
        {"yes", false},                 // booleans and null to YAML 1.1 or 1.2
        {"No", false},
        {"on", false},
        {"OFF", false},
        {"y", false},
        {"True", false},
        {"null", false},
        {"~", false},
        {"1.10", false},                // a float
        {"1.0.0.1", false},
        {"0x1F", false},                // an integer
        {"010", false},
        {"1e3", false},
        {".5", false},
        {"12:30", false},               // sexagesimal in YAML 1.1
        {"2024-01-02", false},          // a date
        {" leading blank", false},
        {"trailing blank ", false},
        {"", false},
        {"line\r\nbreak", false},
        {"tab\there", false},
        {"Frei für alle", false},
        {"中文产品", false},
        {"next\xC2\x85line", false},      // NEL, a line break to YAML 1.1
        {"line\xE2\x80\xA8separator", false},
        {"bom\xEF\xBB\xBFinside", false},
        {"bell\x07", false},
        {"delete\x7F", false},
        {"smile \xF0\x9F\x98\x80", false},
    };
    char szDir[] = "/tmp/vantor-yaml-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    const std::string strFile = std::string(szDir) + "/values.yaml", strOut = std::string(szDir) + "/loaded.txt";
    CYamlWriter writer;
    // Keys v0, v1, ... follow the table's order, so the index in each key ties a loaded line back
    // to its case.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        writer.Scalar(0, ("v" + std::to_string(i)).c_str(), cases[i].pszValue);
        // The fixture itself must be valid UTF-8, so a load failure cannot come from a broken test
        // value.
        ASSERT_TRUE(IsValidUtf8(cases[i].pszValue)) << i;
        EXPECT_EQ(cases[i].bPlain, YamlScalar(cases[i].pszValue) == cases[i].pszValue) << cases[i].pszValue;
    }
    // All values go into one file, so the loader runs once for the whole table.
    WriteFile(strFile, writer.Text());
    // A non-zero exit means the loader rejected the file; the whole written text is printed to
    // show where.
    ASSERT_EQ(0, Shell(std::string("/usr/bin/python3 ") + VANTOR_MANIFEST_VALIDATOR + " --dump " + strFile + " >" +
                       strOut))
        << writer.Text();
    std::string strLoaded = ReadFile(strOut);
    // Each line must carry the type str: a value written plain as yes, 010 or ~ would load as a
    // boolean, an integer or null, and its line would then not be found.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::string strLine = "v" + std::to_string(i) + "\tstr\t" + Escaped(cases[i].pszValue) + "\n";
        EXPECT_NE(std::string::npos, strLoaded.find(strLine))
            << "written as " << YamlScalar(cases[i].pszValue) << ", loaded as:\n" << strLoaded;
    }
    unlink(strFile.c_str());
    unlink(strOut.c_str());
    rmdir(szDir);
}

TEST(YamlWriter, RefusesBrokenUtf8)
{
    // These are a truncated sequence, a bad continuation byte, an overlong encoding, a UTF-16
    // surrogate, a code point above U+10FFFF and a byte that never occurs in UTF-8.
    for (const char* pszBad : {"\xC3", "\xC3\x28", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(pszBad)) << pszBad;
    // The empty string, ASCII, and complete two-, three- and four-byte sequences.
    for (const char* pszGood : {"", "plain", "\xC3\xBC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"})
        EXPECT_TRUE(IsValidUtf8(pszGood)) << pszGood;
}

}  // namespace
