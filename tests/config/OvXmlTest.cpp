// The XML access layer over TinyXML: result codes and out values. The log lines
// of the same cases are checked in ConfigLogTest.cpp.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "config/OvXml.h"
#include "tests/config/ConfigTestUtil.h"

namespace {

// Owns a parsed document for the length of a test.
struct Document {
    explicit Document(const std::string& strText)
    {
        // Length 0 is passed; the documents here load, so 0 lets the loader read the text up to
        // its NUL.
        u4Result = OvXmlLoadFromMemory(strText.c_str(), 0, &hDocument);
    }
    ~Document()
    {
        if (hDocument)
            OvXmlFree(hDocument);
    }
    OvXmlNode Child(OvXmlNode hParent, const char* pszName) const
    {
        OvXmlNode hChild = nullptr;
        // A missing child also returns 0 with a null handle, so callers must check the handle
        // itself.
        EXPECT_EQ(0u, OvXmlGetSingleChild(hParent, pszName, &hChild));
        return hChild;
    }
    OvXmlNode hDocument = nullptr;
    uint32_t u4Result = 0;
};

// Comments and stray text sit between three file elements, and a fourth file element is commented
// out.
const char kFiles[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<config>\n"
    "\t<files>\n"
    "\t\t<!-- first comment -->\n"
    "\t\t<file src=\"a\" />\n"
    "\t\tstray text\n"
    "\t\t<file src=\"b\" />\n"
    "\t\t<!-- <file src=\"commented\" /> -->\n"
    "\t\t<file src=\"c\" />\n"
    "\t</files>\n"
    "</config>\n";

}  // namespace

TEST(OvXml, LoadFromFileMissingOrBrokenFails)
{
    CTestFolder folder;
    // The handle is preset to a non-null value so the test can see it reset to null on failure.
    OvXmlNode hDocument = reinterpret_cast<OvXmlNode>(1);
    // A file that does not exist gives the same parse error as a malformed one.
    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromFile(AnsiPath(folder.File(L"missing.xml")).c_str(), &hDocument));
    EXPECT_EQ(nullptr, hDocument);

    // An empty file, an unclosed element, plain text and an attribute whose quote never closes.
    for (const char* pszBroken : {"", "<config><global></config>", "not xml at all", "<a b=\"1></a>"}) {
        std::wstring strPath = folder.Write(L"broken.xml", pszBroken);
        hDocument = reinterpret_cast<OvXmlNode>(1);
        EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromFile(AnsiPath(strPath).c_str(), &hDocument)) << pszBroken;
        EXPECT_EQ(nullptr, hDocument);
    }

    // A null path or a null out pointer is refused as a parameter error.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromFile(nullptr, &hDocument));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromFile("x.xml", nullptr));
}

// The library's parser descends once per nested element: tens of thousands of levels
// ran the stack out and ended the installer instead of failing the load.
TEST(OvXml, DocumentsNestingTooDeepAreRefusedUnparsed)
{
    auto Repeat = [](const std::string& strPiece, int n) {
        std::string strText;
        for (int i = 0; i < n; ++i)
            strText += strPiece;
        return strText;
    };
    // The declaration, then n opening tags, then n closing tags.
    auto Nested = [&](int n, const std::string& strOpen, const std::string& strClose) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Repeat(strOpen, n) + Repeat(strClose, n);
    };
    struct {
        const char* pszCase;
        std::string strText;
        bool bLoads;
    } const cases[] = {
        {"256 levels", Nested(256, "<e>", "</e>"), true},
        {"257 levels", Nested(257, "<e>", "</e>"), false},
        {"60,000 levels", Nested(60000, "<e>", "</e>"), false},
        {"60,000 levels never closed", Nested(60000, "<e a='1'>", ""), false},
        {"an unfinished declaration ends at its first '>'",
         "<?xml version=" + Repeat("<img>", 60000), false},
        {"siblings, comments, CDATA and quoted '>' do not count",
         Nested(200, "<e x='>' y=\"<b>\"><!-- <c><c><c> --><s/><![CDATA[<d><d>]]>", "</e>"), true},
    };
    CTestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // Both loaders, memory with an explicit size and file, must give the same result.
        uint32_t u4Expected = c.bLoads ? 0 : OVXML_E_PARSE;
        OvXmlNode hDocument = nullptr;
        EXPECT_EQ(u4Expected, OvXmlLoadFromMemory(c.strText.data(), (uint32_t)c.strText.size(), &hDocument));
        if (hDocument)
            OvXmlFree(hDocument);
        hDocument = nullptr;
        std::wstring strPath = folder.Write(L"deep.xml", c.strText);
        EXPECT_EQ(u4Expected, OvXmlLoadFromFile(AnsiPath(strPath).c_str(), &hDocument));
        if (hDocument)
            OvXmlFree(hDocument);
    }
}

TEST(OvXml, LoadFromFileKeepsLegacyBytesAndCondensesText)
{
    CTestFolder folder;
    // gb2312 bytes of two Chinese characters, surrounded by runs of white space.
    std::wstring strPath = folder.Write(
        L"doc.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<config>\r\n\t<name>  \xD6\xD0\t\t\xCE\xC4 \r\n  x  </name>"
                    "</config>\r\n");
    OvXmlNode hDocument = nullptr;
    ASSERT_EQ(0u, OvXmlLoadFromFile(AnsiPath(strPath).c_str(), &hDocument));
    OvXmlNode hConfig = nullptr, hName = nullptr;
    ASSERT_EQ(0u, OvXmlGetSingleChild(hDocument, "config", &hConfig));
    ASSERT_EQ(0u, OvXmlGetSingleChild(hConfig, "name", &hName));
    const char* pszText = nullptr;
    ASSERT_EQ(0u, OvXmlGetClassName(hName, &pszText));
    // The legacy bytes come back unconverted, while leading and trailing white space is removed
    // and each inner run of it becomes one space.
    EXPECT_STREQ("\xD6\xD0 \xCE\xC4 x", pszText);
    OvXmlEncoding encoding = OvXmlEncodingUtf8;
    EXPECT_EQ(0u, OvXmlGetEncoding(hName, &encoding));
    EXPECT_EQ(OvXmlEncodingGb2312, encoding);
    EXPECT_EQ(0u, OvXmlFree(hDocument));
}

TEST(OvXml, EncodingOfTheDeclaration)
{
    const struct {
        const char* pszDocument;
        uint32_t u4Result;
        OvXmlEncoding encoding;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", 0, OvXmlEncodingUtf8},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0, OvXmlEncodingUtf8},
        {"<?xml version=\"1.0\" encoding=\"gbk\"?><a/>", 0, OvXmlEncodingGbk},
        {"<?xml version=\"1.0\" encoding=\"GB18030\"?><a/>", 0, OvXmlEncodingGb18030},
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a/>", 0, OvXmlEncodingGb2312},
        {"<?xml version=\"1.0\" encoding=\"Gb2312\"?><a/>", 0, OvXmlEncodingGb2312},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>", 0, OvXmlEncodingUnknown},
        {"<?xml version=\"1.0\" encoding=\"utf-8 \"?><a/>", 0, OvXmlEncodingUnknown},
        {"<?xml version=\"1.0\"?><a/>", 0, OvXmlEncodingUnknown},
        // The declaration must be the very first node.
        {"<!-- c --><?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", OVXML_E_NO_DECLARATION, OvXmlEncoding(42)},
        {"<a/>", OVXML_E_NO_DECLARATION, OvXmlEncoding(42)},
    };
    for (const auto& c : cases) {
        Document document(c.pszDocument);
        ASSERT_EQ(0u, document.u4Result) << c.pszDocument;
        // 42 is not one of the encodings; when the declaration is not the first node, the error
        // leaves this value untouched.
        OvXmlEncoding encoding = OvXmlEncoding(42);
        EXPECT_EQ(c.u4Result, OvXmlGetEncoding(document.hDocument, &encoding)) << c.pszDocument;
        EXPECT_EQ(c.encoding, encoding) << c.pszDocument;
        // Any node of the document leads to the same declaration.
        OvXmlNode hA = document.Child(document.hDocument, "a");
        encoding = OvXmlEncoding(42);
        EXPECT_EQ(c.u4Result, OvXmlGetEncoding(hA, &encoding)) << c.pszDocument;
        EXPECT_EQ(c.encoding, encoding) << c.pszDocument;
    }

    OvXmlEncoding encoding;
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetEncoding(nullptr, &encoding));
    Document document("<?xml version=\"1.0\"?><a/>");
    // A null node or a null out pointer is refused.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetEncoding(document.hDocument, nullptr));
}

TEST(OvXml, ChildrenCountElementsOnly)
{
    Document document(kFiles);
    ASSERT_EQ(0u, document.u4Result);
    OvXmlNode hFiles = document.Child(document.Child(document.hDocument, "config"), "files");
    ASSERT_NE(nullptr, hFiles);

    uint32_t u4Count = 0;
    // With a null array only the count is returned: 3, since comments and text are not counted.
    ASSERT_EQ(0u, OvXmlGetChildren(hFiles, nullptr, &u4Count));
    EXPECT_EQ(3u, u4Count);

    // Too small an array: refused, the count left as passed.
    OvXmlNode ahTwo[2] = {nullptr, nullptr};
    u4Count = 2;
    // An array that is too small is refused, and both the count and the array are left as they
    // were.
    EXPECT_EQ(OVXML_E_ARRAY_TOO_SMALL, OvXmlGetChildren(hFiles, ahTwo, &u4Count));
    EXPECT_EQ(2u, u4Count);
    EXPECT_EQ(nullptr, ahTwo[0]);

    // A larger array is filled in document order and the count becomes the number found.
    OvXmlNode ahFour[4] = {nullptr, nullptr, nullptr, nullptr};
    u4Count = 4;
    ASSERT_EQ(0u, OvXmlGetChildren(hFiles, ahFour, &u4Count));
    EXPECT_EQ(3u, u4Count);
    const char* apszSrc[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const char* pszSrc = nullptr;
        ASSERT_EQ(0u, OvXmlGetAttribute(ahFour[i], "src", &pszSrc));
        EXPECT_STREQ(apszSrc[i], pszSrc);
    }
    // The fourth slot is not written.
    EXPECT_EQ(nullptr, ahFour[3]);

    // An element without children.
    u4Count = 7;
    // The preset 7 is overwritten with 0.
    ASSERT_EQ(0u, OvXmlGetChildren(ahFour[0], nullptr, &u4Count));
    EXPECT_EQ(0u, u4Count);

    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetChildren(nullptr, nullptr, &u4Count));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetChildren(hFiles, nullptr, nullptr));
}

TEST(OvXml, SingleChildIsCaseSensitiveAndNullChainsFail)
{
    // Two siblings differ only by case; looking up "logo" must find the lowercase one with src
    // "y".
    Document document("<?xml version=\"1.0\"?><config><img><Logo src=\"x\"/><logo src=\"y\"/></img></config>");
    ASSERT_EQ(0u, document.u4Result);
    OvXmlNode hImg = document.Child(document.Child(document.hDocument, "config"), "img");
    OvXmlNode hLogo = document.Child(hImg, "logo");
    const char* pszSrc = nullptr;
    ASSERT_EQ(0u, OvXmlGetAttribute(hLogo, "src", &pszSrc));
    EXPECT_STREQ("y", pszSrc);

    OvXmlNode hMissing = reinterpret_cast<OvXmlNode>(1);
    // An absent child is not an error: result 0 and a null handle.
    EXPECT_EQ(0u, OvXmlGetSingleChild(hImg, "LOGO", &hMissing));
    EXPECT_EQ(nullptr, hMissing);

    // A missing child handed on is refused by every function of the layer.
    OvXmlNode hOut = nullptr;
    uint32_t u4Count = 0;
    const char* pszText = nullptr;
    OvXmlEncoding encoding;
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetSingleChild(hMissing, "x", &hOut));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetChildren(hMissing, nullptr, &u4Count));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(hMissing, &pszText));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(hMissing, "src", &pszText));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetEncoding(hMissing, &encoding));
    // Free also refuses a null handle.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlFree(hMissing));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetSingleChild(hImg, nullptr, &hOut));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetSingleChild(hImg, "logo", nullptr));
}

TEST(OvXml, ClassNameIsTheElementText)
{
    Document document(
        "<?xml version=\"1.0\"?><t>"
        "<spaced>   one  \t two\r\n\r\n three   </spaced>"
        "<empty/><open></open>"
        "<nested><inner>x</inner>after</nested>"
        "<!-- note -->"
        "</t>");
    ASSERT_EQ(0u, document.u4Result);
    OvXmlNode hT = document.Child(document.hDocument, "t");
    const struct {
        const char* pszName;
        const char* pszText;
    } cases[] = {{"spaced", "one two three"}, {"empty", nullptr}, {"open", nullptr}, {"nested", nullptr}};
    for (const auto& c : cases) {
        const char* pszText = "unset";
        ASSERT_EQ(0u, OvXmlGetClassName(document.Child(hT, c.pszName), &pszText)) << c.pszName;
        if (c.pszText)
            EXPECT_STREQ(c.pszText, pszText) << c.pszName;
        else
            EXPECT_EQ(nullptr, pszText) << c.pszName;
    }

    // Nodes that are not elements: the document and a comment.
    const char* pszText = nullptr;
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(document.hDocument, &pszText));
    // The comment is found through GetSingleChild by its text " note ", including its spaces.
    OvXmlNode hComment = document.Child(hT, " note ");
    ASSERT_NE(nullptr, hComment);
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(hComment, &pszText));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(hComment, "src", &pszText));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetClassName(hT, nullptr));
}

TEST(OvXml, AttributeLookup)
{
    // An empty src, a dest with inner and outer spaces, and a capitalized Share.
    Document document("<?xml version=\"1.0\"?><file src=\"\" dest=\"  a  b \" Share=\"true\"/>");
    ASSERT_EQ(0u, document.u4Result);
    OvXmlNode hFile = document.Child(document.hDocument, "file");

    const char* pszValue = nullptr;
    ASSERT_EQ(0u, OvXmlGetAttribute(hFile, "src", &pszValue));
    ASSERT_NE(nullptr, pszValue);
    // An empty attribute gives a non-null empty string, which differs from a missing attribute.
    EXPECT_STREQ("", pszValue);
    ASSERT_EQ(0u, OvXmlGetAttribute(hFile, "dest", &pszValue));
    // Attribute values keep their white space, unlike element text.
    EXPECT_STREQ("  a  b ", pszValue);

    pszValue = "unset";
    // Lookup is case-sensitive, so "share" does not find Share, and the out value is reset to
    // null.
    EXPECT_EQ(OVXML_E_NO_ATTRIBUTE, OvXmlGetAttribute(hFile, "share", &pszValue));
    EXPECT_EQ(nullptr, pszValue);
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(hFile, nullptr, &pszValue));
    // The document node is not an element, so attribute lookup on it is refused.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlGetAttribute(document.hDocument, "src", &pszValue));
}

TEST(OvXml, LoadFromMemoryReadsExactlyTheGivenBytes)
{
    // The bytes after the first ten would make the document invalid.
    const char acText[] = {'<', 'r', '>', 'a', 'b', 'c', '<', '/', 'r', '>', '<', 'b', 'a', 'd'};
    OvXmlNode hDocument = nullptr;
    // Ten bytes cover exactly "<r>abc</r>", so the trailing "<bad" is never read.
    ASSERT_EQ(0u, OvXmlLoadFromMemory(acText, 10, &hDocument));
    OvXmlNode hR = nullptr;
    ASSERT_EQ(0u, OvXmlGetSingleChild(hDocument, "r", &hR));
    const char* pszText = nullptr;
    ASSERT_EQ(0u, OvXmlGetClassName(hR, &pszText));
    EXPECT_STREQ("abc", pszText);
    EXPECT_EQ(0u, OvXmlFree(hDocument));

    hDocument = reinterpret_cast<OvXmlNode>(1);
    // All 14 bytes include "<bad", which fails the parse and resets the handle.
    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromMemory(acText, sizeof(acText), &hDocument));
    EXPECT_EQ(nullptr, hDocument);

    // Cut inside the element: a parse failure, not a read past the end.
    std::vector<char> cut(acText, acText + 5);
    // Only "<r>ab" remains, an element that never closes.
    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromMemory(cut.data(), (uint32_t)cut.size(), &hDocument));
    EXPECT_EQ(nullptr, hDocument);

    // Text whose given bytes end with its NUL is used as it is.
    const char szText[] = "<r>x</r>";
    // sizeof includes the terminating NUL, and the text still loads.
    ASSERT_EQ(0u, OvXmlLoadFromMemory(szText, sizeof(szText), &hDocument));
    EXPECT_EQ(0u, OvXmlFree(hDocument));

    // An empty string with length 0 fails as a parse error, not as a parameter error.
    EXPECT_EQ(OVXML_E_PARSE, OvXmlLoadFromMemory("", 0, &hDocument));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromMemory(nullptr, 4, &hDocument));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlLoadFromMemory(szText, 0, nullptr));
}

TEST(OvXml, FreeTakesOnlyDocuments)
{
    Document document("<?xml version=\"1.0\"?><a><b/></a>");
    ASSERT_EQ(0u, document.u4Result);
    OvXmlNode hA = document.Child(document.hDocument, "a");
    // An element handle is refused, and the document keeps the element, as the lookup below shows.
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlFree(hA));
    // The element is still there.
    EXPECT_EQ(hA, document.Child(document.hDocument, "a"));
    EXPECT_EQ(OVXML_E_INVALID_PARAMETER, OvXmlFree(nullptr));
}
