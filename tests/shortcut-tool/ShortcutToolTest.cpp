// vantor-inspect shortcut: what a shell link says, as the shell reads it; a path that is
// no link is named and the others are still shown.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "config/TextValue.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/config/ToolRun.h"

namespace {

// Converts a wide string to UTF-8 through CTextValue, so expected text can be compared with the
// captured output, which the test holds as std::string.
std::string Utf8(const std::wstring& strText)
{
    return CTextValue(strText.c_str(), CP_UTF8).GetText();
}

// One link to create and then expect in the output; pszName is the file name inside the temporary
// directory, and the other fields go to the matching IShellLinkW setters.
struct LinkFields {
    const wchar_t* pszName;
    const wchar_t* pszTarget;
    const wchar_t* pszArguments;
    const wchar_t* pszFolder;
    const wchar_t* pszDescription;  // empty: none
};

// Needs COM initialised on the calling thread, which the fixture's SetUp does. The setters'
// results are not checked, so only QueryInterface and Save decide the result, and false means no
// link file may exist.
bool MakeLink(const std::wstring& strFile, const LinkFields& link)
{
    IShellLinkW* pLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&pLink))))
        return false;
    pLink->SetPath(link.pszTarget);
    pLink->SetArguments(link.pszArguments);
    pLink->SetWorkingDirectory(link.pszFolder);
    // The description is set only when non-empty, just as the expected output below adds a
    // description line only for a non-empty one.
    if (link.pszDescription[0])
        pLink->SetDescription(link.pszDescription);
    IPersistFile* pFile = nullptr;
    bool bSaved = SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile))) &&
                  SUCCEEDED(pFile->Save(strFile.c_str(), TRUE));
    // pFile stays null when QueryInterface failed, so it is released only when it was obtained.
    if (pFile)
        pFile->Release();
    pLink->Release();
    return bSaved;
}

// Keeps a path with spaces, such as the second link's name, one argument on the command line.
std::wstring Quoted(const std::wstring& strPath)
{
    return L"\"" + strPath + L"\"";
}

class InspectShortcut : public ::testing::Test {
protected:
    // Each test initialises COM for MakeLink's CoCreateInstance, and TearDown balances it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
    CTempDir _dir;
};

TEST_F(InspectShortcut, ShowsEachLinkAndNamesWhatIsNoLink)
{
    const LinkFields links[] = {
        {L"Tool.lnk", L"C:\\windows\\system32\\notepad.exe", L"/RunMode AutoRun \"a b\"", L"C:\\windows",
         L"The sample tool"},
        // Names and texts beyond the ANSI code page come out as UTF-8.
        {L"卸载 工具.lnk", L"C:\\windows\\system32\\cmd.exe", L"", L"C:\\windows\\system32", L""},
    };
    for (const LinkFields& link : links)
        ASSERT_TRUE(MakeLink(_dir / link.pszName, link)) << Utf8(link.pszName);
    // Has the .lnk extension but arbitrary bytes, so it must be reported as no readable shell
    // link.
    ASSERT_TRUE(WriteBytes(_dir / L"plain.lnk", "not a shell link"));

    // The paths go link, missing file, non-link, link, so the expected output proves both failures
    // in the middle leave the later link still shown.
    CInspectResult result =
        RunInspect(L"shortcut " + Quoted(_dir / links[0].pszName) + L" " + Quoted(_dir / L"missing.lnk") + L" " +
                   Quoted(_dir / L"plain.lnk") + L" " + Quoted(_dir / links[1].pszName));
    EXPECT_EQ(1u, result.u4ExitCode) << "a path that is no link makes the exit code 1";
    std::string strExpected;
    for (const LinkFields& link : links) {
        // Each link prints its full path, then its fields indented and aligned in one column; the
        // arguments line appears even when empty, as for the second link.
        strExpected += Utf8(_dir / link.pszName) + "\n";
        strExpected += "  target       " + Utf8(link.pszTarget) + "\n";
        strExpected += "  arguments    " + Utf8(link.pszArguments) + "\n";
        strExpected += "  folder       " + Utf8(link.pszFolder) + "\n";
        if (link.pszDescription[0])
            strExpected += "  description  " + Utf8(link.pszDescription) + "\n";
    }
    EXPECT_EQ(strExpected, result.strOut);
    EXPECT_NE(std::string::npos, result.strErr.find(Utf8(_dir / L"missing.lnk") + "' does not exist"))
        << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find(Utf8(_dir / L"plain.lnk") + "' is no readable shell link"))
        << result.strErr;
}

TEST_F(InspectShortcut, WithoutFilesItShowsItsUsage)
{
    CInspectResult result = RunInspect(L"shortcut");
    EXPECT_EQ(1u, result.u4ExitCode);
    EXPECT_EQ("", result.strOut);
    // With no file the usage goes to stderr, stdout stays empty and the exit code is 1.
    EXPECT_NE(std::string::npos, result.strErr.find("usage: vantor-inspect shortcut FILE.lnk...")) << result.strErr;
}

}  // namespace
