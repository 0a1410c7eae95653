// CTextValue: the three forms built from narrow or UTF-16 text.
#include <gtest/gtest.h>

#include <windows.h>

#include "config/TextValue.h"

TEST(TextValue, FromNarrowTextAndItsCodePage)
{
    // "中文" in gb2312: kept as given, read as UTF-16 with code page 936.
    CTextValue value("\xD6\xD0\xCE\xC4", 936);
    EXPECT_STREQ("\xD6\xD0\xCE\xC4", value.GetText());
    EXPECT_EQ(std::wstring(L"\x4E2D\x6587"), value.GetWide());
    EXPECT_EQ(936u, value.GetCodePage());
    // The ANSI form follows the system's code page.
    if (GetACP() == 936) {
        EXPECT_STREQ("\xD6\xD0\xCE\xC4", value.GetAnsi());
    } else if (GetACP() == 1252) {
        EXPECT_STREQ("??", value.GetAnsi());
    }
}

TEST(TextValue, FromWideTextAndATargetCodePage)
{
    CTextValue value(L"\x4E2D\x6587 a", 65001);
    EXPECT_STREQ("\xE4\xB8\xAD\xE6\x96\x87 a", value.GetText());
    EXPECT_EQ(65001u, value.GetCodePage());
    EXPECT_EQ(4, value.GetLength());

    CTextValue path(L"C:\\Program Files\\x", 0);
    EXPECT_STREQ("C:\\Program Files\\x", path.GetAnsi());
    EXPECT_STREQ("C:\\Program Files\\x", path.GetText());

    // Copies are deep and independent.
    CTextValue copy = value;
    value = CTextValue(L"other", 0);
    EXPECT_EQ(std::wstring(L"\x4E2D\x6587 a"), copy.GetWide());
    EXPECT_EQ(65001u, copy.GetCodePage());
}

// The narrow text is kept as given even where the ANSI form read back from it differs:
// a lone lead byte of a double-byte code page has no character of its own.
TEST(TextValue, NarrowTextStaysAsGivenBesideItsAnsiForm)
{
    const char* const texts[] = {"\x81", "a\x81", "C:\\Program Files\\x", ""};
    for (const char* pszText : texts) {
        for (uint32_t u4CodePage : {0u, 936u, 1252u}) {
            CTextValue value(pszText, u4CodePage);
            EXPECT_STREQ(pszText, value.GetText()) << u4CodePage;
            CTextValue copy = value;
            EXPECT_STREQ(pszText, copy.GetText()) << u4CodePage;
            EXPECT_STREQ(value.GetAnsi(), copy.GetAnsi()) << u4CodePage;
        }
    }
    if (GetACP() == 936) {
        CTextValue lone("\x81", 0);
        EXPECT_STRNE("\x81", lone.GetAnsi());
    }
}

TEST(TextValue, NullSourceIsEmpty)
{
    const CTextValue values[] = {CTextValue(), CTextValue(static_cast<const char*>(nullptr), 936),
                                 CTextValue(static_cast<const wchar_t*>(nullptr), 65001)};
    for (const CTextValue& value : values) {
        EXPECT_TRUE(value.IsEmpty());
        EXPECT_STREQ("", value.GetAnsi());
        EXPECT_STREQ(L"", value.GetWide());
        EXPECT_STREQ("", value.GetText());
    }
}
