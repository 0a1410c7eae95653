// Removal through the system's list of installed programs: Wine's own uninstaller
// program, given the product's key under the Uninstall key, runs the entry's
// UninstallString (the installed Uninstall.exe), whose copy's dialog is driven to its
// end. Afterwards nothing of the product is left: its files, its entry, its shortcuts
// and the uninstaller's copy.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <set>
#include <vector>

#include "tests/common/WorkAreaProbe.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/guidriver/GuiDriver.h"
#include "ui/ResourceIds.h"
#include "util/Utils.h"

using namespace dialogs;

namespace {

const char kCopyPath[] = "CVantorApp::RunUninstallationCopy()->szCopyPath = ";

std::wstring SpecialFolder(int nCsidl)
{
    wchar_t szFolder[MAX_PATH] = {0};
    SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE);
    return szFolder;
}

// Every file below strFolder whose name ends in strSuffix (empty: all), full paths.
void ListInto(const std::wstring& strFolder, const std::wstring& strSuffix, std::set<std::wstring>& found)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring strName = fd.cFileName;
        if (strName == L"." || strName == L"..")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListInto(strFolder + L"\\" + strName, strSuffix, found);
        else if (strName.size() >= strSuffix.size() &&
                 _wcsicmp(strName.c_str() + strName.size() - strSuffix.size(), strSuffix.c_str()) == 0)
            found.insert(strFolder + L"\\" + strName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

// The shortcuts in the Start menu's Programs and on the desktop, of all users.
std::set<std::wstring> Shortcuts()
{
    std::set<std::wstring> links;
    ListInto(SpecialFolder(CSIDL_COMMON_PROGRAMS), L".lnk", links);
    ListInto(SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY), L".lnk", links);
    return links;
}

std::set<std::wstring> Added(const std::set<std::wstring>& before, const std::set<std::wstring>& after)
{
    std::set<std::wstring> added;
    for (const std::wstring& str : after)
        if (!before.count(str))
            added.insert(str);
    return added;
}

std::wstring UninstallString(const ProductFacts& product)
{
    const std::wstring strKey = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                product.pszProductCode;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return L"";
    wchar_t szValue[1024] = {0};
    DWORD cbValue = sizeof(szValue) - sizeof(wchar_t);
    DWORD dwType = 0;
    if (RegQueryValueExW(hKey, L"UninstallString", nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue) !=
            ERROR_SUCCESS ||
        dwType != REG_SZ)
        szValue[0] = 0;
    RegCloseKey(hKey);
    return szValue;
}

// The uninstaller copies in the Windows directory's Temp.
std::vector<std::wstring> UninstallerCopies()
{
    std::vector<std::wstring> copies;
    const std::wstring strArea = workarea::ProtectedArea();
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strArea + L"\\Uinstallation_*.exe").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return copies;
    do
        copies.push_back(strArea + L"\\" + fd.cFileName);
    while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return copies;
}

std::wstring SystemProgram(const wchar_t* pszName)
{
    wchar_t szSystem[MAX_PATH] = {0};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    return std::wstring(szSystem) + L"\\" + pszName;
}

class WineUninstaller : public ::testing::Test {
protected:
    void SetUp() override { RemoveInstallation(kSample); }
    void TearDown() override { RemoveInstallation(kSample); }
};

TEST_F(WineUninstaller, RemovesTheProductThroughItsEntry)
{
    const std::set<std::wstring> linksBefore = Shortcuts();
    {
        CSetupProcess setup;
        ASSERT_TRUE(setup.Start(SetupOf(L"quiet"), L"/SILENT"));
        ASSERT_TRUE(setup.Wait(600000)) << "the silent installation did not end";
        ASSERT_EQ(setup.ExitCode(), kExitSuccess);
    }
    const std::wstring strFolder = InstallFolder(kSample);
    ASSERT_TRUE(UninstallEntryExists(kSample));
    const std::wstring strCommand = UninstallString(kSample);
    EXPECT_NE(strCommand.find(L"Uninstall.exe"), std::wstring::npos) << Narrow(strCommand);
    const std::set<std::wstring> links = Added(linksBefore, Shortcuts());
    ASSERT_FALSE(links.empty()) << "the installation made no shortcut";
    ASSERT_EQ(IsEmptyDirectory((strFolder + L"\\").c_str()), 0) << "the installation left no file";

    CTrace trace;
    CSetupProcess uninstaller;
    ASSERT_TRUE(uninstaller.Start(SystemProgram(L"uninstaller.exe"), std::wstring(L"--remove ") + kSample.pszProductCode));
    const DWORD dwCopy = trace.WaitForProcessStartingWith(kCopyMode, 60000);
    ASSERT_NE(dwCopy, 0u) << "no uninstaller copy started: the list's uninstaller did not run the entry";
    const std::string strCopy = trace.Find(0, kCopyPath);
    EXPECT_NE(strCopy.find("\\Uinstallation_"), std::string::npos) << strCopy;
    DWORD dwExit = 0xFFFFFFFF;
    const std::string strFailure = RemoveThroughCopyDialog(dwCopy, dwExit);
    ASSERT_EQ(strFailure, "");
    EXPECT_EQ(dwExit, kExitSuccess);
    ASSERT_TRUE(uninstaller.Wait(60000)) << "the list's uninstaller did not end";

    // The emptied folders themselves go at the next restart, as the removal schedules them.
    EXPECT_EQ(IsEmptyDirectory((strFolder + L"\\").c_str()), 1) << "a file of the product is still there";
    EXPECT_FALSE(UninstallEntryExists(kSample)) << "the uninstall entry is still there";
    for (const std::wstring& strLink : links)
        EXPECT_FALSE(FileExists(strLink)) << Narrow(strLink) << " is still there";
    // The copy deletes its own file once it has ended.
    std::vector<std::wstring> copies;
    EXPECT_TRUE(guidriver::WaitUntil([&] { return (copies = UninstallerCopies()).empty(); }, 20000))
        << Narrow(copies.front()) << " is still there";
}

}  // namespace
