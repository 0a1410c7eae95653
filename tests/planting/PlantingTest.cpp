// DLL planting. A stand-in DLL of our own, copied beside a program under the name of a
// system DLL, leaves a marker file when a process loads it. Windows looks in the
// program's folder first for every DLL that is not a KnownDLL; Wine prefers its own
// builtin DLL unless the load order says otherwise, so the runs here put the planted
// names native first, as Windows would treat them. The control cases show that the
// stand-in is loaded when a program imports or loads such a name plainly.
#include <gtest/gtest.h>

#include <windows.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/guidriver/GuiDriver.h"
#include "util/SystemInfo.h"
#include "util/SystemLibrary.h"

#if !defined(VANTOR_PLANTING_MARKER) || !defined(VANTOR_PLANTING_PROBE) || !defined(VANTOR_PLANTING_STATIC_PROBE)
#error "the build names the marker DLL and the probes"
#endif

namespace {

// The system DLLs the installer loads after start-up (or did import), and uxtheme,
// which the common controls load.
const wchar_t* const kPlantedNames[] = {L"version.dll", L"psapi.dll", L"msimg32.dll", L"uxtheme.dll",
                                        L"comctl32.dll"};

bool IsWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring Lower(std::wstring str)
{
    for (wchar_t& ch : str)
        ch = towlower(ch);
    return str;
}

// Wine's load order for one program: the names given native first (a DLL found
// beside the program before Wine's builtin one), for as long as the object lives.
// Wine reads it from the registry at each process start; Windows ignores the key.
class CNativeFirst {
public:
    CNativeFirst(const std::wstring& strProgramName, const std::vector<std::wstring>& names)
        : _strKey(L"Software\\Wine\\AppDefaults\\" + strProgramName)
    {
        HKEY hKey = nullptr;
        LONG lResult = RegCreateKeyExW(HKEY_CURRENT_USER, (_strKey + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                                       KEY_SET_VALUE, nullptr, &hKey, nullptr);
        EXPECT_EQ(lResult, ERROR_SUCCESS);
        if (lResult != ERROR_SUCCESS)
            return;
        const wchar_t szOrder[] = L"native,builtin";
        for (const std::wstring& strName : names)
            EXPECT_EQ(RegSetValueExW(hKey, strName.substr(0, strName.rfind(L'.')).c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(szOrder), sizeof(szOrder)),
                      ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
    ~CNativeFirst() { RegDeleteTreeW(HKEY_CURRENT_USER, _strKey.c_str()); }

private:
    std::wstring _strKey;
};

// A folder with a copy of a program and the stand-in under each planted name.
class CPlantedFolder {
public:
    CPlantedFolder(const std::wstring& strProgram, const std::vector<std::wstring>& names)
        : _names(names)
    {
        _strProgram = _dir / strProgram.substr(strProgram.rfind(L'\\') + 1);
        EXPECT_TRUE(CopyFileW(strProgram.c_str(), _strProgram.c_str(), FALSE)) << "error " << GetLastError();
        std::wstring strMarker = HostPath(VANTOR_PLANTING_MARKER);
        for (const std::wstring& strName : names)
            EXPECT_TRUE(CopyFileW(strMarker.c_str(), (_dir / strName).c_str(), FALSE)) << "error " << GetLastError();
    }

    // Runs the copy from its own folder (as a double click does) with the planted names
    // loaded native first. The exit code, or -1 when it did not start or end.
    int Run(const std::wstring& strArgs)
    {
        CNativeFirst nativeFirst(_strProgram.substr(_strProgram.rfind(L'\\') + 1), _names);
        std::wstring strCommand = L"\"" + _strProgram + L"\" " + strArgs;
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        BOOL bStarted = CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr,
                                       _dir.Path().c_str(), &si, &pi);
        DWORD dwError = GetLastError();
        if (!bStarted) {
            ADD_FAILURE() << "the program did not start, error " << dwError;
            return -1;
        }
        DWORD dwExitCode = (DWORD)-1;
        // A program that shows dialogs (Setup.exe) is answered with Cancel once they
        // are up: its common controls are loaded by then.
        DWORD dwWait = WAIT_TIMEOUT;
        for (int i = 0; i < 600 && dwWait == WAIT_TIMEOUT; ++i) {
            dwWait = WaitForSingleObject(pi.hProcess, 200);
            if (dwWait == WAIT_TIMEOUT && i >= 5)
                guidriver::CancelDialogsOf(pi.dwProcessId);
        }
        if (dwWait == WAIT_OBJECT_0) {
            GetExitCodeProcess(pi.hProcess, &dwExitCode);
        } else {
            ADD_FAILURE() << "the program did not end within two minutes";
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return (int)dwExitCode;
    }

    // The planted names (lower case) whose stand-in some process loaded.
    std::vector<std::wstring> Loaded() const
    {
        std::vector<std::wstring> loaded;
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((_dir / L"*.loaded").c_str(), &fd);
        if (hFind == INVALID_HANDLE_VALUE)
            return loaded;
        do {
            std::wstring strName = fd.cFileName;
            loaded.push_back(Lower(strName.substr(0, strName.size() - wcslen(L".loaded"))));
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
        std::sort(loaded.begin(), loaded.end());
        return loaded;
    }

private:
    CTempDir _dir;
    std::wstring _strProgram;
    std::vector<std::wstring> _names;
};

std::string Narrow(const std::vector<std::wstring>& names)
{
    std::string str;
    for (const std::wstring& strName : names)
        str += (str.empty() ? "" : " ") + std::string(strName.begin(), strName.end());
    return str.empty() ? "(none)" : str;
}

// Without these, the cases below could pass without proving anything.
TEST(Planting, ControlProgramsLoadTheStandIn)
{
    {
        SCOPED_TRACE("a static import of version.dll");
        CPlantedFolder folder(HostPath(VANTOR_PLANTING_STATIC_PROBE), {L"version.dll"});
        EXPECT_EQ(folder.Run(L""), 0);
        EXPECT_EQ(Narrow(folder.Loaded()), "version.dll");
    }
    for (const wchar_t* pszName : kPlantedNames) {
        SCOPED_TRACE(std::wstring(L"LoadLibraryW of ") + pszName);
        CPlantedFolder folder(HostPath(VANTOR_PLANTING_PROBE), {pszName});
        EXPECT_EQ(folder.Run(std::wstring(L"byname ") + pszName), 0);
        EXPECT_EQ(Narrow(folder.Loaded()), Narrow({pszName}));
    }
}

TEST(Planting, NarrowedSearchAndSystemPathsPassTheStandInBy)
{
    const struct {
        const wchar_t* pszMode;
        const char* pszWhat;
    } cases[] = {
        {L"narrowed", "LoadLibraryW by name after NarrowDllSearch"},
        {L"system", "LoadSystemLibrary"},
    };
    for (const auto& c : cases) {
        for (const wchar_t* pszName : kPlantedNames) {
            SCOPED_TRACE(std::string(c.pszWhat) + ", " + Narrow({pszName}));
            CPlantedFolder folder(HostPath(VANTOR_PLANTING_PROBE), {pszName});
            EXPECT_EQ(folder.Run(std::wstring(c.pszMode) + L" " + pszName), 0) << "the system's DLL did not load";
            EXPECT_EQ(Narrow(folder.Loaded()), "(none)");
        }
    }
}

TEST(Planting, SystemDllFunctionsPassTheStandInBy)
{
    CPlantedFolder folder(HostPath(VANTOR_PLANTING_PROBE), {L"version.dll", L"psapi.dll"});
    EXPECT_EQ(folder.Run(L"functions"), 0) << "a version.dll or psapi.dll function failed";
    EXPECT_EQ(Narrow(folder.Loaded()), "(none)");
}

#ifdef VANTOR_SETUP_EXE
TEST(Planting, SetupRunLoadsNoStandIn)
{
    std::vector<std::wstring> names(std::begin(kPlantedNames), std::end(kPlantedNames));
    // Wine's own user32 imports version.dll, so Wine loads it before any code of
    // Setup.exe runs; on Windows it counts like the others. Setup.exe's import table
    // is checked apart (test_planting_imports).
    if (IsWine())
        names.erase(std::find(names.begin(), names.end(), std::wstring(L"version.dll")));
    CPlantedFolder folder(HostPath(VANTOR_SETUP_EXE), names);
    // It unpacks, reads the language file, shows the language dialog (the common
    // controls load) and ends when that is cancelled.
    EXPECT_EQ(folder.Run(L""), 1602);
    EXPECT_EQ(Narrow(folder.Loaded()), "(none)");
}
#endif

// The engine reads versions and lists processes on a thread with WOW64 redirection
// suspended. Windows then fails a load from the redirected system folder; Wine does
// not, so under Wine this shows only that the load works.
TEST(SystemLibrary, LoadsThe32BitLibraryWhileRedirectionIsSuspended)
{
    SuspendFsRedirection(true);
    HMODULE hModule = LoadSystemLibrary(L"msimg32.dll");  // not loaded by this program otherwise
    DWORD dwError = GetLastError();
    FARPROC pfn = hModule ? GetProcAddress(hModule, "AlphaBlend") : nullptr;
    SuspendFsRedirection(false);
    ASSERT_NE(hModule, nullptr) << "error " << dwError;
    EXPECT_NE(pfn, nullptr);
}

TEST(SystemLibrary, RefusesNamesItCannotLoad)
{
    std::wstring strLong(300, L'a');
    const struct {
        const wchar_t* pszName;
        const char* pszWhat;
    } cases[] = {
        {nullptr, "no name"},
        {L"", "an empty name"},
        {strLong.c_str(), "a name longer than a path"},
        {L"no-such-library.dll", "a missing library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(LoadSystemLibrary(c.pszName), nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
}

TEST(SystemDll, PsapiFunctionsSeeThisProcess)
{
    std::vector<DWORD> processes(4096);
    DWORD cbNeeded = 0;
    ASSERT_TRUE(SystemDll::EnumProcesses(processes.data(), (DWORD)(processes.size() * sizeof(DWORD)), &cbNeeded));
    processes.resize(cbNeeded / sizeof(DWORD));
    EXPECT_NE(std::find(processes.begin(), processes.end(), GetCurrentProcessId()), processes.end());

    HMODULE ahModules[256] = {};
    cbNeeded = 0;
    ASSERT_TRUE(SystemDll::EnumProcessModules(GetCurrentProcess(), ahModules, sizeof(ahModules), &cbNeeded));
    EXPECT_EQ(ahModules[0], GetModuleHandleW(nullptr));

    wchar_t szExpected[MAX_PATH] = {0};
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szExpected, MAX_PATH);
    ASSERT_GT(SystemDll::GetModuleFileNameExW(GetCurrentProcess(), nullptr, szPath, MAX_PATH), 0u);
    EXPECT_EQ(Lower(szPath), Lower(szExpected));
}

}  // namespace
