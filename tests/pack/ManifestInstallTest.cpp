// The package manager manifest names the Add/Remove Programs entry that Setup.exe
// writes: the sample's Setup.exe is installed silently, and the entry's key name,
// DisplayName, Publisher and DisplayVersion in the 32-bit registry view are set
// against the manifest vantor-pack wrote for that Setup.exe (loaded with the YAML
// loader and checked against its schemas by validate-manifest.py, which CTest runs
// first). The product is uninstalled again afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#ifndef VANTOR_MANIFEST_VALUES
#error "the build names the values file of the sample's manifest"
#endif

namespace {

const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const DWORD RUN_MS = 300000;

std::string Unescape(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '\\' || i + 1 == strText.size()) {
            strOut += strText[i];
            continue;
        }
        char c = strText[++i];
        strOut += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return strOut;
}

// validate-manifest.py's lines, PATH<TAB>TYPE<TAB>VALUE, by path.
std::map<std::string, std::string> ManifestValues()
{
    std::ifstream in(VANTOR_MANIFEST_VALUES, std::ios::binary);
    std::map<std::string, std::string> values;
    std::string strLine;
    while (std::getline(in, strLine)) {
        size_t nTab1 = strLine.find('\t'), nTab2 = strLine.find('\t', nTab1 + 1);
        if (nTab1 != std::string::npos && nTab2 != std::string::npos)
            values[strLine.substr(0, nTab1)] = Unescape(strLine.substr(nTab2 + 1));
    }
    return values;
}

std::string Utf8(const std::wstring& strText)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), nullptr, 0, nullptr, nullptr);
    std::string strOut(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), &strOut[0], n, nullptr, nullptr);
    return strOut;
}

// Subkey names of the Uninstall key in the 32-bit view, where the 32-bit Setup.exe writes.
std::set<std::string> UninstallEntries()
{
    std::set<std::string> names;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return names;
    wchar_t szName[256];
    for (DWORD i = 0;; ++i) {
        DWORD dwChars = 256;
        if (RegEnumKeyExW(hKey, i, szName, &dwChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.insert(Utf8(szName));
    }
    RegCloseKey(hKey);
    return names;
}

// A REG_SZ value of the entry, in UTF-8; "<absent>" when it cannot be read as one.
std::string EntryValue(const std::string& strCode, const wchar_t* pszValue)
{
    std::wstring strKey = std::wstring(UNINSTALL_KEY) + L"\\" + std::wstring(strCode.begin(), strCode.end());
    wchar_t szData[1024] = {0};
    DWORD cbData = sizeof(szData) - sizeof(wchar_t), dwType = 0;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return "<absent>";
    LONG nStatus = RegQueryValueExW(hKey, pszValue, nullptr, &dwType, (BYTE*)szData, &cbData);
    RegCloseKey(hKey);
    if (nStatus != ERROR_SUCCESS || dwType != REG_SZ)
        return "<absent>";
    return Utf8(szData);
}

// Runs the sample's Setup.exe with the arguments to its end: its exit code.
DWORD RunSetup(const wchar_t* pszArgs)
{
    std::wstring strCommand = std::wstring(L"\"") + VANTOR_SETUP_EXE + L"\" " + pszArgs;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "Setup.exe did not start, error " << GetLastError();
        return 0xFFFFFFFF;
    }
    DWORD dwExit = 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, RUN_MS) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "Setup.exe " << Utf8(pszArgs) << " did not end";
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwExit;
}

TEST(ManifestInstall, SetupWritesTheEntryTheManifestNames)
{
    std::map<std::string, std::string> manifest = ManifestValues();
    const std::string strCode = manifest["installer.AppsAndFeaturesEntries[0].ProductCode"];
    ASSERT_FALSE(strCode.empty()) << "no values in " << VANTOR_MANIFEST_VALUES;
    EXPECT_EQ(strCode, manifest["installer.ProductCode"]);

    // Whatever an earlier run left installed goes first, so the entry is new.
    if (UninstallEntries().count(strCode))
        RunSetup(L"/UNINSTALL /SILENT");
    std::set<std::string> before = UninstallEntries();
    ASSERT_EQ(0u, before.count(strCode)) << "the sample is installed and could not be removed";

    EXPECT_EQ(0u, RunSetup(L"/SILENT"));
    std::set<std::string> added;
    for (const std::string& strName : UninstallEntries()) {
        if (!before.count(strName))
            added.insert(strName);
    }
    EXPECT_EQ(std::set<std::string>{strCode}, added) << "the uninstall entry's key name is the manifest's ProductCode";
    EXPECT_EQ(manifest["installer.AppsAndFeaturesEntries[0].DisplayName"], EntryValue(strCode, L"DisplayName"));
    EXPECT_EQ(manifest["installer.AppsAndFeaturesEntries[0].Publisher"], EntryValue(strCode, L"Publisher"));
    EXPECT_EQ(manifest["installer.AppsAndFeaturesEntries[0].DisplayVersion"], EntryValue(strCode, L"DisplayVersion"));
    // The package's own names follow the same texts.
    EXPECT_EQ(manifest["defaultLocale.PackageName"], EntryValue(strCode, L"DisplayName"));
    EXPECT_EQ(manifest["defaultLocale.Publisher"], EntryValue(strCode, L"Publisher"));
    EXPECT_EQ(manifest["version.PackageVersion"], EntryValue(strCode, L"DisplayVersion"));

    DWORD dwUninstall = RunSetup(L"/UNINSTALL /SILENT");
    EXPECT_TRUE(dwUninstall == 0 || dwUninstall == 3010) << "uninstalling ended with " << dwUninstall;
    EXPECT_EQ(0u, UninstallEntries().count(strCode)) << "the entry is left after uninstalling";
}

}  // namespace
