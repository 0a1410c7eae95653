// The uninstall entry, the auto-run value and the installed-version checks, against
// the registry of Wine's 64-bit prefix, where the 32-bit installer lands in WOW6432Node.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/Engine2TestSupport.h"
#include "tests/engine/MachineState.h"

namespace {

// Product code the test language files are expected to give; SetUp and TearDown delete its entry
// so each test starts and ends without one.
const wchar_t CODE[] = L"{Vantor-Engine2-Registry}";
// Entry of another product, written by the refused-code test, which must come through every
// refused uninstallation unchanged.
const wchar_t PLANTED_CODE[] = L"{Vantor-Engine2-Planted}";
// Paths here are as a 32-bit process names them; the helpers below pair them with KEY_WOW64_32KEY,
// so they reach the WOW6432Node branch of the 64-bit view.
const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The same key of the 32-bit view, as the 64-bit view shows it.
const wchar_t UNINSTALL_KEY_WOW[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t RUN_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Auto-run value the uninstallation is expected to remove, while OTHER_TOOL_VALUE stands for a
// value it must leave.
const wchar_t TOOL_VALUE[] = L"VantorEngine2RegistryTool";
const wchar_t OTHER_TOOL_VALUE[] = L"VantorEngine2OtherTool";

// Full entry path, e.g. EntryKey(CODE) gives
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{Vantor-Engine2-Registry}".
std::wstring EntryKey(const wchar_t* pszCode)
{
    return std::wstring(UNINSTALL_KEY) + L"\\" + pszCode;
}

// Creates the key in the 32-bit view when needed and stores cbData bytes as given, so tests can
// write values whose size does not match their type, such as text without a terminator or a
// two-byte REG_DWORD.
void WriteValue(const std::wstring& strKey, const wchar_t* pszName, DWORD dwType, const void* pData, DWORD cbData)
{
    HKEY hKey;
    // An ASSERT in a void helper returns only from the helper; the calling test goes on but is
    // marked failed.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &hKey, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, pszName, 0, dwType, static_cast<const BYTE*>(pData), cbData));
    RegCloseKey(hKey);
}

void WriteText(const std::wstring& strKey, const wchar_t* pszName, const std::wstring& strText)
{
    WriteValue(strKey, pszName, REG_SZ, strText.c_str(), (DWORD)((strText.size() + 1) * sizeof(wchar_t)));
}

// A missing key or value is ignored, so cleanup can run whatever the test left.
void DeleteValue(const std::wstring& strKey, const wchar_t* pszName)
{
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &hKey) == ERROR_SUCCESS) {
        RegDeleteValueW(hKey, pszName);
        RegCloseKey(hKey);
    }
}

void DeleteKey(const std::wstring& strKey)
{
    // RegDeleteKeyEx does not delete a key that still has sub-keys, so the "Sub" child goes first;
    // both calls ignore errors, which makes deleting an absent entry harmless.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (strKey + L"\\Sub").c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), KEY_WOW64_32KEY, 0);
}

// Names of the sub-keys, or of the values, of a key in the 32-bit view.
std::vector<std::wstring> Names(const std::wstring& strKey, bool bValues)
{
    std::vector<std::wstring> names;
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t szName[512];
        // Reset on each pass, since each enumeration call overwrites it with the length of the
        // name it returned.
        DWORD nName = 512;
        LONG nStatus = bValues ? RegEnumValueW(hKey, i, szName, &nName, nullptr, nullptr, nullptr, nullptr)
                               : RegEnumKeyExW(hKey, i, szName, &nName, nullptr, nullptr, nullptr, nullptr);
        // ERROR_NO_MORE_ITEMS after the last name ends the loop; any other failure ends it too,
        // with the names read so far.
        if (nStatus != ERROR_SUCCESS)
            break;
        names.push_back(szName);
    }
    RegCloseKey(hKey);
    return names;
}

class RegistryEntryTest : public ::testing::Test {
protected:
    // Leftover entries from an earlier, interrupted run are cleared before the configuration and
    // language 1 are chosen.
    void SetUp() override
    {
        DeleteKey(EntryKey(CODE));
        DeleteKey(EntryKey(PLANTED_CODE));
        ASSERT_TRUE(UseInstallConfig(L"RegCN", L"RegTC", L"RegEN"));
        ASSERT_TRUE(SelectLanguage(1)) << "signed language files missing in " << Narrow(ENGINE2_LANG_DIR);
    }
    void TearDown() override
    {
        DeleteKey(EntryKey(CODE));
        DeleteKey(EntryKey(PLANTED_CODE));
        // SetRegistry writes no Run values in these tests, but the uninstallation test plants
        // both, and they are removed here even when it fails early.
        DeleteValue(RUN_KEY, TOOL_VALUE);
        DeleteValue(RUN_KEY, OTHER_TOOL_VALUE);
    }

    // The installed version as CheckEnviroment sees it: an entry with DisplayVersion.
    void Install(const wchar_t* pszVersion) { WriteText(EntryKey(CODE), L"DisplayVersion", pszVersion); }

    // One engine per test, since gtest builds a new fixture for each.
    CPackageExecutor _engine{nullptr};
};

}  // namespace

TEST_F(RegistryEntryTest, EntryLandsInThe32BitViewWithItsTypesAndSizes)
{
    // The expected UninstallString values below depend on this folder, so the test stops if the
    // system reports another one.
    ASSERT_EQ(std::wstring(L"C:\\Program Files (x86)\\"), (const wchar_t*)_engine.GetProgramFilesDir());
    EXPECT_EQ(1, _engine.SetRegistry(1));

    // Read through the 64-bit view at WOW6432Node, which shows where writes to the 32-bit view
    // really land.
    const std::wstring strKey = std::wstring(UNINSTALL_KEY_WOW) + L"\\" + CODE;
    const struct {
        const wchar_t* pszName;
        std::wstring strText;
    } cases[] = {
        {L"DisplayName", L"Vantor Registry Product"},
        {L"Publisher", L"Vantor Test Publisher"},
        {L"DisplayVersion", L"1.0.0.2"},
        // Quoted: unquoted, the system would start "C:\Program.exe" for this path.
        {L"UninstallString", L"\"C:\\Program Files (x86)\\Vantor Engine2\\Registry Product\\Uninstall.exe\""},
        // What deployment tools run for a removal that shows nothing.
        {L"QuietUninstallString",
         L"\"C:\\Program Files (x86)\\Vantor Engine2\\Registry Product\\Uninstall.exe\" /QUIET"},
    };
    for (const auto& c : cases) {
        RegValue value = ReadValue(strKey, c.pszName, KEY_WOW64_64KEY);
        ASSERT_TRUE(value.bFound) << Narrow(c.pszName);
        EXPECT_EQ((DWORD)REG_SZ, value.dwType) << Narrow(c.pszName);
        EXPECT_EQ((c.strText.size() + 1) * sizeof(wchar_t), value.data.size()) << "terminator of " << Narrow(c.pszName);
        // Text returns the raw stored characters, terminator included, hence the appended L'\0'.
        EXPECT_EQ(c.strText + L'\0', Text(value)) << Narrow(c.pszName);
    }
    RegValue language = ReadValue(strKey, L"Language", KEY_WOW64_64KEY);
    ASSERT_TRUE(language.bFound);
    EXPECT_EQ((DWORD)REG_DWORD, language.dwType);
    ASSERT_EQ(4u, language.data.size());
    // The id of language 1, selected in SetUp.
    EXPECT_EQ(1u, *reinterpret_cast<const DWORD*>(language.data.data()));

    EXPECT_FALSE(KeyExists(EntryKey(CODE), KEY_WOW64_64KEY)) << "the 64-bit branch stays untouched";
    // Five text values plus Language: six, and nothing else in the entry.
    EXPECT_EQ(6u, Names(EntryKey(CODE), true).size());
}

TEST_F(RegistryEntryTest, LanguageHoldsTheRecordedIdAndIsReadBack)
{
    const struct {
        int32_t nLanguage;
        const wchar_t* pszName;
    } cases[] = {
        {2, L"Vantor Registry Product TC"},
        {0, L"Vantor Registry Product CN"},
        {1, L"Vantor Registry Product"},
    };
    // Order 2, 0, 1: each SetRegistry(1) rewrites the same key, so DisplayName and Language must
    // both follow the latest selection rather than keep an earlier one.
    for (const auto& c : cases) {
        ASSERT_TRUE(SelectLanguage(c.nLanguage));
        _engine.SetRegistry(1);
        RegValue language = ReadValue(EntryKey(CODE), L"Language", KEY_WOW64_32KEY);
        ASSERT_EQ(4u, language.data.size());
        EXPECT_EQ((DWORD)c.nLanguage, *reinterpret_cast<const DWORD*>(language.data.data()));
        EXPECT_EQ(std::wstring(c.pszName) + L'\0', Text(ReadValue(EntryKey(CODE), L"DisplayName", KEY_WOW64_32KEY)))
            << "the entry is overwritten in place";
        // -1 is none of the ids used, so a read that leaves it unset shows up.
        int32_t nRead = -1;
        EXPECT_EQ(1, CPackageExecutor::ReadInstalledLanguage(&nRead));
        EXPECT_EQ(c.nLanguage, nRead);
    }
}

TEST_F(RegistryEntryTest, CheckEnviromentComparesThePackageWithTheInstalledVersion)
{
    // Result codes as the cases use them: 1 no entry, 2 same version, 3 package newer, 4 package
    // older.
    const struct {
        const wchar_t* pszLanguage;  // its IDS_VERSION is the package's version
        const wchar_t* pszInstalled;  // null: no entry
        int32_t nCode;
    } cases[] = {
        {L"RegEN", nullptr, 1},
        {L"RegEN", L"1.0.0.1", 3},           // 1.0.0.2 over 1.0.0.1
        {L"RegVersion1001", L"1.0.0.1", 2},  // the same version
        {L"RegVersion1009", L"1.0.1.0", 4},  // 1.0.0.9 under 1.0.1.0
        {L"RegVersionText", L"1.0.0.1", 4},  // "1.0.beta" reads as 0.0.0.0
        {L"RegVersionText", L"0.0.0.0", 2},
    };
    for (const auto& c : cases) {
        // Each case starts without an entry, so one case's installed version cannot carry into the
        // next.
        DeleteKey(EntryKey(CODE));
        if (c.pszInstalled)
            Install(c.pszInstalled);
        ASSERT_TRUE(LoadLanguage(c.pszLanguage));
        // -7 is no result code, so a call that leaves nCode untouched is visible.
        int32_t nCode = -7;
        EXPECT_EQ(1, CPackageExecutor::CheckEnviroment(&nCode)) << Narrow(c.pszLanguage);
        EXPECT_EQ(c.nCode, nCode) << Narrow(c.pszLanguage) << " over " << (c.pszInstalled ? Narrow(c.pszInstalled) : "");
    }
}

// A DisplayVersion of another type was read as text, and one stored without its
// terminator was taken with whatever followed it.
TEST_F(RegistryEntryTest, CheckEnviromentFailsWithoutAStoredVersionText)
{
    // A single capture spans all five cases, so the failure message must be recorded for each one.
    CLogCapture log;
    const wchar_t szVersion[] = L"1.0.0.1";
    // The registry adds a terminator the writer forgot when one follows in memory.
    const wchar_t szUnterminated[] = L"1.0.0.1X";
    const DWORD dwNumber = 0x01000001;
    const struct {
        const char* pszCase;
        DWORD dwType;
        const void* pData;
        DWORD cbData;
    } cases[] = {
        {"no DisplayVersion", REG_NONE, nullptr, 0},
        {"binary", REG_BINARY, szVersion, sizeof(szVersion)},
        {"number", REG_DWORD, &dwNumber, sizeof(dwNumber)},
        {"text without terminator", REG_SZ, szUnterminated, sizeof(szVersion) - sizeof(wchar_t)},
        {"expandable text", REG_EXPAND_SZ, szVersion, sizeof(szVersion)},
    };
    for (const auto& c : cases) {
        DeleteKey(EntryKey(CODE));
        WriteText(EntryKey(CODE), L"Publisher", L"Vantor Test Publisher");
        // The "no DisplayVersion" case writes only Publisher, so the entry key exists but holds no
        // version.
        if (c.pData)
            WriteValue(EntryKey(CODE), L"DisplayVersion", c.dwType, c.pData, c.cbData);
        int32_t nCode = -7;
        EXPECT_EQ(0, CPackageExecutor::CheckEnviroment(&nCode)) << c.pszCase;
        // On failure the output is left untouched.
        EXPECT_EQ(-7, nCode) << c.pszCase;
    }
    EXPECT_EQ(3, RecordLevel("Enter CPackageExecutor::CheckEnviroment()->Failed to get product version, last error: "));
}

TEST_F(RegistryEntryTest, CheckEnviromentFailsWithoutProductCodeOrPackageVersion)
{
    // A valid installed version, so each failure below can only come from the language file.
    Install(L"1.0.0.1");
    const struct {
        const wchar_t* pszLanguage;
        const char* pszMessage;
    } cases[] = {
        {L"RegCodeMissing", "Enter CPackageExecutor::CheckEnviroment()->Failed to get product code, last error: "},
        {L"RegCodeEmpty", "Enter CPackageExecutor::CheckEnviroment()->Failed to get product code, last error: "},
        {L"RegVersionMissing",
         "Enter CPackageExecutor::CheckEnviroment()->Failed to get current product version, last error: "},
    };
    for (const auto& c : cases) {
        // A capture per case, so RecordLevel sees only that case's message.
        CLogCapture log;
        ASSERT_TRUE(LoadLanguage(c.pszLanguage));
        int32_t nCode = -7;
        EXPECT_EQ(0, CPackageExecutor::CheckEnviroment(&nCode)) << Narrow(c.pszLanguage);
        EXPECT_EQ(-7, nCode);
        EXPECT_EQ(3, RecordLevel(c.pszMessage)) << Narrow(c.pszLanguage);
    }
}

// A "Language" of another type or size was read into the id as it came.
TEST_F(RegistryEntryTest, InstalledLanguageIsOnlyAFourByteNumber)
{
    const DWORD dwTwo = 2;
    const ULONGLONG u8Two = 2;
    const wchar_t szTwo[] = L"2";
    // Only the REG_DWORD of exactly four bytes is accepted; text, binary, eight bytes, two bytes
    // and absence all fail.
    const struct {
        const char* pszCase;
        DWORD dwType;
        const void* pData;
        DWORD cbData;
        int32_t nResult;
    } cases[] = {
        {"number", REG_DWORD, &dwTwo, sizeof(dwTwo), 1},
        {"text", REG_SZ, szTwo, sizeof(szTwo), 0},
        {"binary", REG_BINARY, &dwTwo, sizeof(dwTwo), 0},
        {"eight bytes", REG_QWORD, &u8Two, sizeof(u8Two), 0},
        {"two bytes", REG_DWORD, &dwTwo, 2, 0},
        {"missing", REG_NONE, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        DeleteKey(EntryKey(CODE));
        // DisplayVersion makes the entry exist, so only the Language value differs between cases.
        Install(L"1.0.0.1");
        if (c.pData)
            WriteValue(EntryKey(CODE), L"Language", c.dwType, c.pData, c.cbData);
        int32_t nLanguage = 9;
        EXPECT_EQ(c.nResult, CPackageExecutor::ReadInstalledLanguage(&nLanguage)) << c.pszCase;
        // Success stores 2; every failure must leave the starting 9.
        EXPECT_EQ(c.nResult ? 2 : 9, nLanguage) << c.pszCase;
    }
}

TEST_F(RegistryEntryTest, UninstallationRemovesTheEntryAndTheAutoRunValue)
{
    CLogCapture log;
    // Writes the entry so the uninstallation has something to remove.
    _engine.SetRegistry(1);
    WriteText(RUN_KEY, TOOL_VALUE, L"\"C:\\Program Files (x86)\\Vantor Engine2\\Tool.exe\" /RunMode AutoRun");
    // An auto-run value of another program, which the uninstallation must not touch.
    WriteText(RUN_KEY, OTHER_TOOL_VALUE, L"other.exe");
    ASSERT_TRUE(KeyExists(EntryKey(CODE), KEY_WOW64_32KEY));

    EXPECT_EQ(1, _engine.SetRegistry(3));
    EXPECT_FALSE(KeyExists(EntryKey(CODE), KEY_WOW64_32KEY));
    // Checked in both views, so the entry cannot survive in either.
    EXPECT_FALSE(KeyExists(EntryKey(CODE), KEY_WOW64_64KEY));
    EXPECT_FALSE(ReadValue(RUN_KEY, TOOL_VALUE, KEY_WOW64_32KEY).bFound);
    EXPECT_TRUE(ReadValue(RUN_KEY, OTHER_TOOL_VALUE, KEY_WOW64_32KEY).bFound);
    // With the entry gone, CheckEnviroment reports 1, the same as a machine where the product
    // never was installed.
    int32_t nCode = -7;
    EXPECT_EQ(1, CPackageExecutor::CheckEnviroment(&nCode));
    EXPECT_EQ(1, nCode);

    // A second uninstallation finds nothing to remove and is quiet about it.
    EXPECT_EQ(1, _engine.SetRegistry(3));
    // The second pass finds no key to delete and must not record that as a failed deletion.
    EXPECT_EQ(0, RecordLevel("Failed to call RegDeleteKey"));
}

// An empty product code made the key path the Uninstall key itself: the five values
// were written into it, and the uninstallation tried to delete it. A failed lookup
// left its unexpanded text behind, which was taken as the code.
TEST_F(RegistryEntryTest, RefusedProductCodesLeaveTheUninstallKeyAlone)
{
    WriteText(EntryKey(PLANTED_CODE), L"DisplayName", L"Another product");
    // Snapshots of the Uninstall key's sub-keys and values; every refused language file must leave
    // both exactly as they were.
    const std::vector<std::wstring> keysBefore = Names(UNINSTALL_KEY, false);
    const std::vector<std::wstring> valuesBefore = Names(UNINSTALL_KEY, true);

    for (const wchar_t* pszLanguage : {L"RegCodeMissing", L"RegCodeEmpty", L"RegCodeBackslash", L"RegCodeUp",
                                       L"RegCodeDrive", L"RegCodeSubKey", L"RegCodePartial"}) {
        CLogCapture log;
        ASSERT_TRUE(LoadLanguage(pszLanguage));
        // Refused is failed: the product could not be listed, or taken off the list.
        EXPECT_EQ(0, _engine.SetRegistry(1));
        EXPECT_EQ(0, _engine.SetRegistry(3));
        EXPECT_EQ(3, RecordLevel("CPackageExecutor::SetRegistry()->Refused product code")) << Narrow(pszLanguage);
        EXPECT_EQ(keysBefore, Names(UNINSTALL_KEY, false)) << Narrow(pszLanguage);
        EXPECT_EQ(valuesBefore, Names(UNINSTALL_KEY, true)) << Narrow(pszLanguage);
        // The planted entry keeps its single value and gains no sub-keys.
        EXPECT_EQ(std::vector<std::wstring>{L"DisplayName"}, Names(EntryKey(PLANTED_CODE), true)) << Narrow(pszLanguage);
        EXPECT_TRUE(Names(EntryKey(PLANTED_CODE), false).empty()) << Narrow(pszLanguage);
    }
}

TEST_F(RegistryEntryTest, RefusedUninstallerPathsWriteNoEntry)
{
    for (const wchar_t* pszLanguage :
         {L"RegTargetMissing", L"RegTargetUp", L"RegTargetRoot", L"RegTargetDrive", L"RegTargetHere"}) {
        CLogCapture log;
        ASSERT_TRUE(LoadLanguage(pszLanguage));
        EXPECT_EQ(0, _engine.SetRegistry(1));
        // A refused path writes no entry at all rather than one with a bad UninstallString.
        EXPECT_FALSE(KeyExists(EntryKey(CODE), KEY_WOW64_32KEY)) << Narrow(pszLanguage);
        EXPECT_EQ(3, RecordLevel("CPackageExecutor::SetRegistry()->Refused uninstaller path")) << Narrow(pszLanguage);
    }
}

// A missing auto-run name deleted the Run key's default value.
TEST_F(RegistryEntryTest, MissingAutoRunNameLeavesTheRunKeyAlone)
{
    // The Run key's own default value is kept so it can be restored, since the test overwrites it.
    const RegValue defaultBefore = ReadValue(RUN_KEY, L"", KEY_WOW64_32KEY);
    WriteText(RUN_KEY, L"", L"planted default");
    WriteText(RUN_KEY, OTHER_TOOL_VALUE, L"other.exe");

    for (const wchar_t* pszLanguage : {L"RegRunMissing", L"RegRunEmpty"}) {
        CLogCapture log;
        ASSERT_TRUE(LoadLanguage(pszLanguage));
        // Result unchecked: the call only has to leave an entry for the uninstallation to remove.
        _engine.SetRegistry(1);
        // The uninstallation still succeeds; only the auto-run removal is refused.
        EXPECT_EQ(1, _engine.SetRegistry(3));
        EXPECT_FALSE(KeyExists(EntryKey(CODE), KEY_WOW64_32KEY)) << "the entry itself still goes";
        // The planted default survives both language files.
        EXPECT_EQ(std::wstring(L"planted default") + L'\0', Text(ReadValue(RUN_KEY, L"", KEY_WOW64_32KEY)));
        EXPECT_TRUE(ReadValue(RUN_KEY, OTHER_TOOL_VALUE, KEY_WOW64_32KEY).bFound);
        EXPECT_EQ(3, RecordLevel("CPackageExecutor::RemoveAutoRunValue()->Refused auto-run value name"))
            << Narrow(pszLanguage);
    }

    // Restores the earlier default with its type and bytes, or removes the planted one if there
    // was none.
    if (defaultBefore.bFound)
        WriteValue(RUN_KEY, L"", defaultBefore.dwType, defaultBefore.data.data(), (DWORD)defaultBefore.data.size());
    else
        DeleteValue(RUN_KEY, L"");
}
