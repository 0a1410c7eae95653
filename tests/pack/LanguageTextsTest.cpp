// The English texts the manifest is made of, read from a plain language document as
// the installer's GetString reads them: properties replaced, backslash-n made a line
// break, the declared encoding converted to UTF-8, and a refusal wherever the
// installer's lookup would fail and leave the text empty.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/LanguageTexts.h"

namespace {

// Builds an English document with the text in IDS_PRODUCT_NAME and the given PropertyTable
// children. An empty encoding leaves the encoding attribute out of the declaration.
std::string Document(const std::string& strEncoding, const std::string& strName, const std::string& strProperties)
{
    return "<?xml version=\"1.0\"" + (strEncoding.empty() ? "" : " encoding=\"" + strEncoding + "\"") +
           "?>\n<config>\n<UIStringTable>\n<IDS_PRODUCT_NAME>" + strName +
           "</IDS_PRODUCT_NAME>\n</UIStringTable>\n<PropertyTable>" + strProperties + "</PropertyTable>\n</config>\n";
}

TEST(LanguageTexts, ReadsTextsAsTheInstallerDoes)
{
    const std::string strLong(127, 'x');
    const struct {
        const char* pszName;
        std::string strDocument;
        size_t nMaxChars;
        std::string strText;
        // A case either has an expected text or a reason. Every document must load, and only
        // String may refuse it.
        const char* pszReason;  // null: read as strText; else refused with this in the message
    } cases[] = {
        {"two references and a line break",
         Document("utf-8", "$(A) and $(B)\\nthen", "<A>Quill</A><B>Assist</B>"), 255, "Quill and Assist\r\nthen", nullptr},
        {"a value that refers on", Document("utf-8", "$(A)", "<A>$(B)!</A><B>Quill</B>"), 255, "Quill!", nullptr},
        {"white space condensed", Document("utf-8", "  Quill \n  Assist ", ""), 255, "Quill Assist", nullptr},
        {"GBK converted", Document("gbk", "\xD6\xD0\xCE\xC4 $(A)", "<A>\xB2\xFA\xC6\xB7</A>"), 255,
         "\xE4\xB8\xAD\xE6\x96\x87 \xE4\xBA\xA7\xE5\x93\x81", nullptr},
        {"no encoding, ASCII", Document("", "Quill", ""), 255, "Quill", nullptr},
        {"no encoding, not ASCII", Document("", "Caf\xC3\xA9", ""), 255, "", "declares no encoding"},
        {"a missing property", Document("utf-8", "$(Missing)", "<A>x</A>"), 255, "",
         "PropertyTable/Missing is missing"},
        {"no closing parenthesis", Document("utf-8", "$(A", "<A>x</A>"), 255, "", "without \")\""},
        {"a property of 128 characters", Document("utf-8", "$(A)", "<A>" + strLong + "y</A>"), 255, "",
         "longer than 127"},
        {"a property of 127 characters", Document("utf-8", "$(A)", "<A>" + strLong + "</A>"), 255, strLong, nullptr},
        {"longer than the buffer", Document("utf-8", "$(A)$(A)", "<A>" + strLong + "</A>"), 253, "",
         "longer than 253 characters"},
        {"exactly the buffer", Document("utf-8", "$(A)$(A)", "<A>" + strLong + "</A>"), 254,
         strLong + strLong, nullptr},
        {"a value that refers to itself", Document("utf-8", "$(A)", "<A>$(A)</A>"), 255, "", "never end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CLanguageTexts texts;
        std::string strError, strText;
        ASSERT_TRUE(texts.Load(c.strDocument, "EN.xml", strError)) << strError;
        bool bOk = texts.String("IDS_PRODUCT_NAME", c.nMaxChars, strText, strError);
        EXPECT_EQ(c.pszReason == nullptr, bOk) << strError;
        if (!c.pszReason) {
            EXPECT_EQ(c.strText, strText);
        } else {
            EXPECT_NE(std::string::npos, strError.find(c.pszReason)) << strError;
        }
    }

    CLanguageTexts texts;
    std::string strError, strText;
    ASSERT_TRUE(texts.Load(Document("utf-8", "x", ""), "EN.xml", strError));
    // A string missing from UIStringTable is refused, and the message names the document as given
    // to Load followed by the node's path.
    EXPECT_FALSE(texts.String("IDS_PUBLISHER", 255, strText, strError));
    EXPECT_NE(std::string::npos, strError.find("EN.xml: UIStringTable/IDS_PUBLISHER is missing")) << strError;
    // A document with no XML declaration fails at Load itself, and the error still starts with the
    // given name.
    EXPECT_FALSE(texts.Load("<config/>", "EN.xml", strError)) << "no declaration: the installer does not load it";
    EXPECT_NE(std::string::npos, strError.find("EN.xml: ")) << strError;
}

}  // namespace
