// The package manager manifest names the Add/Remove Programs entry that Setup.exe
// writes: the sample's Setup.exe is installed silently, and the entry's key name,
// DisplayName, Publisher and DisplayVersion in the 32-bit registry view are set
// against the manifest vantor-pack wrote for that Setup.exe (loaded with the YAML
// loader and checked against its schemas by validate-manifest.py, which CTest runs
// first). The product is uninstalled again afterwards, through the uninstall dialog,
// which shows whether the run is silent or not.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "ui/ResourceIds.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/pack/ManifestValues.h"

#ifndef VANTOR_MANIFEST_VALUES
#error "the build names the values file of the sample's manifest"
#endif

namespace {

const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const DWORD RUN_MS = 300000;

// The values of the sample's manifest, by path.
std::map<std::string, std::string> ManifestValues()
{
    std::ifstream in(VANTOR_MANIFEST_VALUES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, std::string> values;
    for (const auto& value : ParseManifestValues(text.str()))
        values[value.first] = value.second.strValue;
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

// Starts the sample's Setup.exe with the arguments; null when it did not start.
HANDLE StartSetup(const wchar_t* pszArgs, DWORD& dwPid)
{
    std::wstring strCommand = std::wstring(L"\"") + VANTOR_SETUP_EXE + L"\" " + pszArgs;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "Setup.exe did not start, error " << GetLastError();
        return nullptr;
    }
    CloseHandle(pi.hThread);
    dwPid = pi.dwProcessId;
    return pi.hProcess;
}

// Waits for the process to end: its exit code, or 0xFFFFFFFF when it had to be ended.
DWORD EndOf(HANDLE hProcess, const char* pszWhat)
{
    DWORD dwExit = 0xFFFFFFFF;
    if (WaitForSingleObject(hProcess, RUN_MS) != WAIT_OBJECT_0) {
        ADD_FAILURE() << pszWhat << " did not end";
        TerminateProcess(hProcess, 0xFFFFFFFF);
        WaitForSingleObject(hProcess, 10000);
    }
    GetExitCodeProcess(hProcess, &dwExit);
    CloseHandle(hProcess);
    return dwExit;
}

DWORD InstallSilently()
{
    DWORD dwPid = 0;
    HANDLE hProcess = StartSetup(L"/SILENT", dwPid);
    return hProcess ? EndOf(hProcess, "Setup.exe /SILENT") : 0xFFFFFFFF;
}

struct DialogSearch {
    DWORD dwPid;
    HWND hFound;
};

BOOL CALLBACK FindUninstallDialog(HWND hWnd, LPARAM lParam)
{
    DialogSearch* pSearch = reinterpret_cast<DialogSearch*>(lParam);
    DWORD dwOwner = 0;
    GetWindowThreadProcessId(hWnd, &dwOwner);
    if (dwOwner == pSearch->dwPid && guidriver::IsControlVisible(hWnd, IDC_BTN_UNINSTALL)) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The process's uninstall dialog once its Uninstall button shows, else null.
HWND UninstallDialogOf(DWORD dwPid)
{
    DialogSearch search = {dwPid, nullptr};
    EnumWindows(FindUninstallDialog, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

// Setup.exe /UNINSTALL, answered as a user would: Uninstall, then Finish. Its exit code.
DWORD Uninstall()
{
    DWORD dwPid = 0;
    HANDLE hProcess = StartSetup(L"/UNINSTALL", dwPid);
    if (!hProcess)
        return 0xFFFFFFFF;
    HWND hMain = nullptr;
    if (!guidriver::WaitUntil([&] { return (hMain = UninstallDialogOf(dwPid)) != nullptr; }, 60000)) {
        ADD_FAILURE() << "no uninstall dialog";
    } else {
        guidriver::PressButton(hMain, IDC_BTN_UNINSTALL);
        if (guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 180000))
            guidriver::PressButton(hMain, IDC_BTN_FINISH);
        else
            ADD_FAILURE() << "the uninstallation did not come to its end";
    }
    return EndOf(hProcess, "Setup.exe /UNINSTALL");
}

TEST(ManifestInstall, SetupWritesTheEntryTheManifestNames)
{
    std::map<std::string, std::string> manifest = ManifestValues();
    const std::string strCode = manifest["installer.AppsAndFeaturesEntries[0].ProductCode"];
    ASSERT_FALSE(strCode.empty()) << "no values in " << VANTOR_MANIFEST_VALUES;
    EXPECT_EQ(strCode, manifest["installer.ProductCode"]);

    // Whatever an earlier run left installed goes first, so the entry is new.
    if (UninstallEntries().count(strCode))
        Uninstall();
    std::set<std::string> before = UninstallEntries();
    ASSERT_EQ(0u, before.count(strCode)) << "the sample is installed and could not be removed";

    EXPECT_EQ(0u, InstallSilently());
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

    DWORD dwUninstall = Uninstall();
    EXPECT_TRUE(dwUninstall == 0 || dwUninstall == 3010) << "uninstalling ended with " << dwUninstall;
    EXPECT_EQ(0u, UninstallEntries().count(strCode)) << "the entry is left after uninstalling";
}

}  // namespace
