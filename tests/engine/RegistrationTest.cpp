// Component registration through the system's regsvr32 in the 64-bit test prefix: each
// stand-in server writes a marker into the registry view of its own bitness, so the
// view tells which tool ran it, and the marker's folder value tells where it started.
#include "engine/PackageExecutor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/TextValue.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EnginePaths.h"
#include "util/SystemInfo.h"

namespace {

const wchar_t kMarkerKey[] = L"Software\\VantorTest";

// A marker value in one registry view; empty when it is not there.
std::wstring ReadMarker(const wchar_t* pszName, REGSAM samView)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, 0, KEY_QUERY_VALUE | samView, &hKey) != ERROR_SUCCESS)
        return L"";
    wchar_t szValue[MAX_PATH] = {};
    DWORD cbValue = sizeof(szValue) - sizeof(wchar_t);
    DWORD dwType = 0;
    LONG lResult = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? szValue : L"";
}

// The marker once it reads as expected, or its last value after a generous bound:
// RegisterFile waits only five seconds, and a loaded machine may need longer.
std::wstring WaitForMarker(const wchar_t* pszName, REGSAM samView, const std::wstring& strExpected)
{
    std::wstring strValue;
    for (int i = 0; i < 600; ++i) {
        strValue = ReadMarker(pszName, samView);
        if (strValue == strExpected)
            break;
        Sleep(100);
    }
    return strValue;
}

void RemoveMarkers()
{
    for (REGSAM samView : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, samView, 0);
}

std::wstring WindowsDir()
{
    wchar_t szWindows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    return szWindows;
}

std::string Ansi(const std::wstring& str)
{
    return CTextValue(str.c_str(), CP_ACP).GetAnsi();
}

std::string CommandLineMessage(const std::wstring& strCommand)
{
    return "CPackageExecutor::RegisterFile(), Create process, command line: " + Ansi(strCommand) + ".";
}

// Result codes regsvr32 reported, in order.
std::vector<int> ResultCodes(const CLogCapture& log)
{
    std::vector<int> codes;
    const std::string strPrefix = "CPackageExecutor::RegisterFile->register result code: ";
    for (const std::string& m : log.Messages())
        if (m.compare(0, strPrefix.size(), strPrefix) == 0)
            codes.push_back(atoi(m.c_str() + strPrefix.size()));
    return codes;
}

// The installation sequences suspend WOW64 file-system redirection around the steps
// that register components; so does every test here unless it says otherwise.
class RegistrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        RemoveMarkers();
        // A blank in the folder: only the component's path is quoted.
        _strFolder = _dir / L"Com Folder";
        CreateDirectoryW(_strFolder.c_str(), nullptr);
        for (const wchar_t* pszName : {L"ComServer32.dll", L"ComServer64.dll", L"NoEntry.dll"})
            ASSERT_TRUE(CopyFileW((std::wstring(VANTOR_ENGINE_FIXTURES) + L"\\" + pszName).c_str(),
                                  Component(pszName).c_str(), FALSE))
                << "fixture missing: " << Ansi(pszName);
        SuspendFsRedirection(true);
    }
    void TearDown() override
    {
        ResetSystemInfoOverride();
        SuspendFsRedirection(false);
        RemoveMarkers();
    }

    std::wstring Component(const wchar_t* pszName) const { return _strFolder + L"\\" + pszName; }

    CTempDir _dir;
    std::wstring _strFolder;
};

} // namespace

TEST_F(RegistrationTest, EachBitnessIsRegisteredByItsOwnToolIntoItsOwnView)
{
    struct Case {
        const wchar_t* pszDll;
        bool is64Bit;
        const wchar_t* pszTool;
        const wchar_t* pszMarker;
        REGSAM samView;
        REGSAM samOtherView;
    } cases[] = {
        {L"ComServer32.dll", false, L"\\SysWow64\\regsvr32.exe", L"Marker32", KEY_WOW64_32KEY, KEY_WOW64_64KEY},
        {L"ComServer64.dll", true, L"\\System32\\regsvr32.exe", L"Marker64", KEY_WOW64_64KEY, KEY_WOW64_32KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ansi(c.pszDll));
        const std::wstring strDll = Component(c.pszDll);
        const std::wstring strTool = WindowsDir() + c.pszTool;
        const std::wstring strMarkerDir = std::wstring(c.pszMarker) + L"Dir";
        CLogCapture log;

        ASSERT_EQ(1, RegisterFile(strDll.c_str(), c.is64Bit, 1));
        EXPECT_EQ(strDll, WaitForMarker(c.pszMarker, c.samView, strDll));
        EXPECT_EQ(L"", ReadMarker(c.pszMarker, c.samOtherView));
        // Started in the component's folder, not in the installer's current one.
        EXPECT_EQ(_strFolder, WaitForMarker(strMarkerDir.c_str(), c.samView, _strFolder));

        ASSERT_EQ(1, RegisterFile(strDll.c_str(), c.is64Bit, 0));
        EXPECT_EQ(L"", WaitForMarker(c.pszMarker, c.samView, L""));
        EXPECT_EQ(L"", WaitForMarker(strMarkerDir.c_str(), c.samView, L""));

        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(4u, messages.size());
        EXPECT_EQ(CommandLineMessage(strTool + L" /s \"" + strDll + L"\""), messages[0]);
        // Two blanks between the switches of an unregistration.
        EXPECT_EQ(CommandLineMessage(strTool + L" /u  /s \"" + strDll + L"\""), messages[2]);
        // Success, or still running when the five seconds were over.
        for (int nCode : ResultCodes(log))
            EXPECT_TRUE(nCode == 0 || nCode == (int)STILL_ACTIVE) << nCode;
        EXPECT_EQ(2u, ResultCodes(log).size());
    }
}

TEST_F(RegistrationTest, FailureInsideTheToolCountsAsStartedAndOnlyTheTraceShowsIt)
{
    CLogCapture log;
    struct Case {
        const wchar_t* pszDll;
        int32_t nRegister;
    } cases[] = {
        {L"NoEntry.dll", 1},
        {L"NoEntry.dll", 0},
        {L"Missing.dll", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(1, RegisterFile(Component(c.pszDll).c_str(), false, c.nRegister)) << Ansi(c.pszDll);
    const std::vector<int> codes = ResultCodes(log);
    ASSERT_EQ(3u, codes.size());
    for (int nCode : codes)
        EXPECT_NE(0, nCode);
}

TEST_F(RegistrationTest, AToolThatCannotStartFailsWithItsMessage)
{
    CLogCapture log;
    // Its folder does not exist, so the tool cannot start there.
    const std::wstring strDll = _dir / L"No Such Folder\\ComServer32.dll";
    EXPECT_EQ(0, RegisterFile(strDll.c_str(), false, 1));
    EXPECT_EQ(1, log.Count("CPackageExecutor::RegisterFile->Failed to call CreateProcess, last error: "));
    EXPECT_EQ(0, log.Count("register result code"));
}

TEST_F(RegistrationTest, BadPathsAreRefusedWithoutStartingTheTool)
{
    CLogCapture log;
    // The command line holds at most 519 characters: a cut one would name another file.
    const std::wstring strLong = _strFolder + L"\\" + std::wstring(240, L'a') + L"\\" + std::wstring(200, L'b');
    const wchar_t* paths[] = {nullptr, L"", L"ComServer32.dll", strLong.c_str()};
    for (const wchar_t* pszPath : paths) {
        EXPECT_EQ(0, RegisterFile(pszPath, false, 1));
        EXPECT_EQ(0, RegisterFile(pszPath, true, 0));
    }
    EXPECT_EQ(0, log.Count("Create process"));
    EXPECT_EQ(L"", ReadMarker(L"Marker32", KEY_WOW64_32KEY));
}

// As on 32-bit Windows: the System32 tool registers 32-bit components, and a 64-bit
// one fails at once without a message (the engine skips such entries before).
TEST_F(RegistrationTest, On32BitWindowsSystem32ToolAndNo64BitComponents)
{
    SuspendFsRedirection(false);  // nothing suspends it there
    SetSystemInfoOverride(true, 0);
    CLogCapture log;

    EXPECT_EQ(0, RegisterFile(Component(L"ComServer64.dll").c_str(), true, 1));
    EXPECT_EQ(0, RegisterFile(Component(L"ComServer64.dll").c_str(), true, 0));
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(L"", ReadMarker(L"Marker64", KEY_WOW64_64KEY));

    const std::wstring strDll = Component(L"ComServer32.dll");
    ASSERT_EQ(1, RegisterFile(strDll.c_str(), false, 1));
    EXPECT_EQ(strDll, WaitForMarker(L"Marker32", KEY_WOW64_32KEY, strDll));
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(CommandLineMessage(WindowsDir() + L"\\System32\\regsvr32.exe /s \"" + strDll + L"\""),
              log.Messages()[0]);
}
