// Version texts, their order, file versions of libraries built with version resources
// of several shapes, and the installed product's version in the registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/util/UtilTestFiles.h"
#include "util/Utils.h"

namespace {

// Every field starts as the same distinctive value, which no accepted case below produces, so a
// rejected parse can be shown to have written nothing.
const VersionNumber UNTOUCHED = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};

// Dotted text of all four fields, so failures print readable versions and comparisons work on
// text.
std::string Show(const VersionNumber& v)
{
    return std::to_string(v._u4Major) + "." + std::to_string(v._u4Minor) + "." + std::to_string(v._u4Build) + "." +
           std::to_string(v._u4Revision);
}

VersionNumber V(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return VersionNumber{a, b, c, d};
}

// ---- ParseVersion ----

TEST(ParseVersion, ReadsUpToFourFields)
{
    // 63 nines: far above the field limit, yet within the 63 digits a field reads.
    const std::wstring strDigits63(63, L'9');
    struct Case {
        std::wstring strText;
        VersionNumber expected;
    };
    // Dots and commas separate alike, missing fields are 0, an empty field between separators is
    // 0, a fifth field is ignored and leading zeros are decimal; any field above 2147483647 is
    // held at 2147483647, as 2147483648, 4294967296 and the twenty nines show.
    const std::vector<Case> cases = {
        {L"1.2.3.4", V(1, 2, 3, 4)},
        {L"1,2,3,4", V(1, 2, 3, 4)},
        {L"1.2", V(1, 2, 0, 0)},
        {L"1.2.3", V(1, 2, 3, 0)},
        {L"1..2", V(1, 0, 2, 0)},
        {L"1.2.3.4.5", V(1, 2, 3, 4)},
        {L"1.2.3.4.", V(1, 2, 3, 4)},
        {L"1,2.3,4", V(1, 2, 3, 4)},
        {L"1.", V(1, 0, 0, 0)},
        {L"007.010", V(7, 10, 0, 0)},
        {L"6.1.7601.17514", V(6, 1, 7601, 17514)},
        {L"2147483647.2147483648.4294967296.99999999999999999999", V(2147483647, 2147483647, 2147483647, 2147483647)},
        // Only 63 digits of a field are read: the 64th zero does not multiply.
        {L"1." + std::wstring(62, L'0') + L"10", V(1, 1, 0, 0)},
        {L"1." + strDigits63, V(1, 2147483647, 0, 0)},
    };
    // Each case starts from UNTOUCHED, so a field the parse failed to set would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.strText));
        VersionNumber v = UNTOUCHED;
        EXPECT_EQ(1, ParseVersion(c.strText.c_str(), &v));
        EXPECT_EQ(Show(c.expected), Show(v));
    }
}

TEST(ParseVersion, RejectsAndLeavesTheRecordUntouched)
{
    // A sixth field, a lone number, a leading separator, any character other than a digit, dot or
    // comma, and empty text are all rejected.
    const std::vector<std::wstring> texts = {
        L"1.2.3.4.5.6",  // a fifth separator
        L"12",           // no separator
        L".1.2",         // leading separator
        L",1",           //
        L"1.2a",         // a letter
        L"1. 2",         // a blank
        L"-1.2",         // a sign
        L"1.2\t",        //
        L"",             // empty
    };
    for (const std::wstring& strText : texts) {
        SCOPED_TRACE(testing::PrintToString(strText));
        VersionNumber v = UNTOUCHED;
        EXPECT_EQ(0, ParseVersion(strText.c_str(), &v));
        EXPECT_EQ(Show(UNTOUCHED), Show(v));
    }
    VersionNumber v = UNTOUCHED;
    // A null text or a null record also returns 0, and a null text leaves the record as it was.
    EXPECT_EQ(0, ParseVersion(nullptr, &v));
    EXPECT_EQ(Show(UNTOUCHED), Show(v));
    EXPECT_EQ(0, ParseVersion(L"1.2", nullptr));
}

// ---- CompareVersion ----

TEST(CompareVersion, OrdersFieldByFieldAsUnsignedNumbers)
{
    struct Case {
        VersionNumber a;
        VersionNumber b;
        int nExpected;
    };
    // Fields are compared from major to revision and the first difference decides: 1.10 is above
    // 1.9, and 0x80000000 is above 1, showing the comparison is unsigned; a revision of 0xFFFFFFFF
    // still loses to a higher build.
    const std::vector<Case> cases = {
        {V(1, 10, 0, 0), V(1, 9, 0, 0), 1},
        {V(2, 0, 0, 0), V(1, 99, 99, 99), 1},
        {V(1, 2, 3, 4), V(1, 2, 3, 4), 0},
        {V(0, 0, 0, 0), V(0, 0, 0, 0), 0},
        {V(1, 2, 3, 4), V(1, 2, 3, 5), -1},
        {V(1, 2, 4, 0), V(1, 2, 3, 9), 1},
        {V(1, 0, 0, 0), V(1, 0, 0, 1), -1},
        {V(0x80000000u, 0, 0, 0), V(1, 0, 0, 0), 1},
        {V(0, 0, 0, 0xFFFFFFFFu), V(0, 0, 1, 0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.a) + " vs " + Show(c.b));
        EXPECT_EQ(c.nExpected, CompareVersion(c.a, c.b));
        // Swapping the arguments must negate the result, so each case is checked both ways.
        EXPECT_EQ(-c.nExpected, CompareVersion(c.b, c.a));
    }
}

TEST(CompareVersion, AnUnreadableVersionComparesAsZero)
{
    VersionNumber a = {0, 0, 0, 0};
    VersionNumber b = {0, 0, 0, 0};
    ParseVersion(L"1.0.0.1", &a);
    ParseVersion(L"beta", &b);
    EXPECT_EQ(1, CompareVersion(a, b));
}

// ---- GetFileVersion ----

TEST(GetFileVersion, NormalisesTheFileVersionOfEachShape)
{
    // The long library's version is expected cut to its first 63 characters, which with the
    // terminator fill the 64-character buffer used below.
    const std::wstring strLong =
        std::wstring(L"1234567890.1234567890.1234567890.1234567890.1234567890.1234567890.1234567890").substr(0, 63);
    struct Case {
        const wchar_t* pszLibrary;
        std::wstring strExpected;
    };
    const std::vector<Case> cases = {
        {L"ver_comma.dll", L"6.1.7601.17514"},
        {L"ver_described.dll", L"2.5.0.12"},
        {L"ver_blanks.dll", L"10.20.30.40"},
        {L"ver_long.dll", strLong},
    };
    for (const Case& c : cases) {
        std::wstring strPath = BesideTest(c.pszLibrary);
        SCOPED_TRACE(testing::PrintToString(strPath));
        ASSERT_TRUE(Exists(strPath));

        uint32_t u4Needed = 0;
        // A null buffer asks for the size: the call succeeds and stores the characters needed,
        // terminator included, e.g. 15 for 6.1.7601.17514.
        ASSERT_EQ(1, GetFileVersion(strPath.c_str(), nullptr, &u4Needed));
        EXPECT_EQ(c.strExpected.size() + 1, u4Needed);

        wchar_t szVersion[64];
        uint32_t u4Capacity = 64;
        ASSERT_EQ(1, GetFileVersion(strPath.c_str(), szVersion, &u4Capacity));
        EXPECT_EQ(c.strExpected, std::wstring(szVersion));
    }
}

TEST(GetFileVersion, NeedsRoomForTheTerminator)
{
    std::wstring strPath = BesideTest(L"ver_comma.dll");
    const std::wstring strExpected = L"6.1.7601.17514";
    // Two spare slots of '#': one for the terminator and one past the capacity to catch overruns;
    // at capacity 14 the call fails and writes nothing, at 15 it fits exactly and slot 15 stays
    // '#'.
    std::vector<wchar_t> buffer(strExpected.size() + 2, L'#');

    uint32_t u4Capacity = (uint32_t)strExpected.size();
    EXPECT_EQ(0, GetFileVersion(strPath.c_str(), buffer.data(), &u4Capacity));
    EXPECT_EQ(L'#', buffer[0]) << "a failed call writes nothing";

    u4Capacity = (uint32_t)strExpected.size() + 1;
    EXPECT_EQ(1, GetFileVersion(strPath.c_str(), buffer.data(), &u4Capacity));
    EXPECT_EQ(strExpected, std::wstring(buffer.data()));
    EXPECT_EQ(L'#', buffer[strExpected.size() + 1]) << "nothing written past the capacity";
}

TEST(GetFileVersion, FailsWithoutAReadableFileVersion)
{
    // Each failing path must leave both the buffer and the capacity unchanged, with or without a
    // buffer; BesideTest of an empty name is the test's own folder.
    const std::vector<std::wstring> paths = {
        BesideTest(L"ver_none.dll"),      // no version resource
        BesideTest(L"ver_nostring.dll"),  // no FileVersion for the first translation
        BesideTest(L"no-such-file.dll"),
        BesideTest(L""),  // a folder
    };
    for (const std::wstring& strPath : paths) {
        SCOPED_TRACE(testing::PrintToString(strPath));
        wchar_t szVersion[64] = L"unchanged";
        uint32_t u4Capacity = 64;
        EXPECT_EQ(0, GetFileVersion(strPath.c_str(), szVersion, &u4Capacity));
        EXPECT_EQ(0, GetFileVersion(strPath.c_str(), nullptr, &u4Capacity));
        EXPECT_EQ(std::wstring(L"unchanged"), szVersion);
        EXPECT_EQ(64u, u4Capacity);
    }
    uint32_t u4Capacity = 64;
    // A null path or a null capacity pointer is a failure too.
    EXPECT_EQ(0, GetFileVersion(nullptr, nullptr, &u4Capacity));
    EXPECT_EQ(0, GetFileVersion(BesideTest(L"ver_comma.dll").c_str(), nullptr, nullptr));
}

// ---- GetCurrentVersion ----

class GetCurrentVersionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The product code holds the process id and tick count, so repeated or parallel runs use
        // separate uninstall keys; TearDown deletes the key so nothing stays under
        // HKEY_LOCAL_MACHINE.
        wchar_t szCode[64];
        swprintf(szCode, 64, L"{VantorTest-%lu-%lu}", GetCurrentProcessId(), GetTickCount());
        _strCode = szCode;
        _strKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + _strCode;
    }
    void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, _strKey.c_str()); }

    // Writes the entry as installation does: REG_SZ with its terminator.
    void Install(const wchar_t* pszVersion)
    {
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, _strKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &hKey, nullptr));
        // A null version creates the key without a DisplayVersion value; the size passed is in
        // bytes, terminator included, e.g. 16 for 1.0.0.1.
        if (pszVersion) {
            RegSetValueExW(hKey, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(pszVersion),
                           (DWORD)((wcslen(pszVersion) + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(hKey);
    }

    std::wstring _strCode;
    std::wstring _strKey;
};

TEST_F(GetCurrentVersionTest, NotInstalledIsASuccess)
{
    // A product with no key returns 1 and sets bInstalled to 0 without touching the buffer.
    wchar_t szVersion[64] = L"unchanged";
    uint32_t u4Capacity = 64;
    int bInstalled = 1;
    EXPECT_EQ(1, GetCurrentVersion(_strCode.c_str(), szVersion, &u4Capacity, &bInstalled));
    EXPECT_EQ(0, bInstalled);
    EXPECT_EQ(std::wstring(L"unchanged"), szVersion);
}

TEST_F(GetCurrentVersionTest, ReadsTheInstalledVersion)
{
    Install(L"1.0.0.1");
    int bInstalled = 0;

    // Without a buffer: the stored size in bytes, terminator included.
    uint32_t u4Capacity = 0;
    EXPECT_EQ(1, GetCurrentVersion(_strCode.c_str(), nullptr, &u4Capacity, &bInstalled));
    // 16 bytes: 7 characters and the terminator, 2 bytes each.
    EXPECT_EQ(16u, u4Capacity);
    EXPECT_EQ(1, bInstalled);

    // With a buffer the capacity counts characters: 7 and the terminator.
    wchar_t szVersion[64] = L"";
    u4Capacity = 8;
    EXPECT_EQ(1, GetCurrentVersion(_strCode.c_str(), szVersion, &u4Capacity, &bInstalled));
    EXPECT_EQ(std::wstring(L"1.0.0.1"), szVersion);
    EXPECT_EQ(1, bInstalled);

    wcscpy(szVersion, L"unchanged");
    // 7 characters of room leave none for the terminator: the call fails with
    // ERROR_BUFFER_OVERFLOW, clears bInstalled and writes nothing.
    u4Capacity = 7;
    EXPECT_EQ(0, GetCurrentVersion(_strCode.c_str(), szVersion, &u4Capacity, &bInstalled));
    EXPECT_EQ((DWORD)ERROR_BUFFER_OVERFLOW, GetLastError());
    EXPECT_EQ(0, bInstalled);
    EXPECT_EQ(std::wstring(L"unchanged"), szVersion);
}

TEST_F(GetCurrentVersionTest, AVersionThatFillsTheReadBufferStillEnds)
{
    // 127 characters and the terminator fill the 128-character read buffer exactly.
    std::wstring strLong(127, L'7');
    Install(strLong.c_str());
    // The caller's 200-character buffer is larger than both versions, so only the read buffer
    // limits what fits.
    std::vector<wchar_t> buffer(200, L'#');
    uint32_t u4Capacity = 200;
    int bInstalled = 0;
    EXPECT_EQ(1, GetCurrentVersion(_strCode.c_str(), buffer.data(), &u4Capacity, &bInstalled));
    EXPECT_EQ(strLong, std::wstring(buffer.data()));

    // One more character does not fit the read and fails without a message.
    Install(std::wstring(128, L'7').c_str());
    EXPECT_EQ(0, GetCurrentVersion(_strCode.c_str(), buffer.data(), &u4Capacity, &bInstalled));
    EXPECT_EQ(0, bInstalled);
}

TEST_F(GetCurrentVersionTest, AnEntryWithoutVersionFails)
{
    // The key exists but has no DisplayVersion, so the call fails and clears bInstalled.
    Install(nullptr);
    wchar_t szVersion[64];
    uint32_t u4Capacity = 64;
    int bInstalled = 1;
    EXPECT_EQ(0, GetCurrentVersion(_strCode.c_str(), szVersion, &u4Capacity, &bInstalled));
    EXPECT_EQ(0, bInstalled);
}

TEST_F(GetCurrentVersionTest, BadArguments)
{
    uint32_t u4Capacity = 64;
    int bInstalled = 1;
    // A null code fails and clears bInstalled even though it was 1 before.
    EXPECT_EQ(0, GetCurrentVersion(nullptr, nullptr, &u4Capacity, &bInstalled));
    EXPECT_EQ(0, bInstalled);
    // A product code too long for a key path is refused, not cut to another key's name.
    std::wstring strLong(300, L'A');
    EXPECT_EQ(0, GetCurrentVersion(strLong.c_str(), nullptr, &u4Capacity, &bInstalled));
}

}  // namespace
