// The sample product installed and removed again through the whole engine, as the
// dialog's worker would run it but without a dialog: the package comes from the built
// Setup.exe, the language from the system (the test runs once per language), and the
// results are read back from disk, the registry, the shell links and the running tool.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "package/PackageParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/engine/MachineState.h"

#ifndef VANTOR_SETUP_EXE
#error "the build names the sample's Setup.exe and payload"
#endif

namespace {

// ---- What the sample product is made of (examples/sample-product) ----

const wchar_t PRODUCT_CODE[] = L"{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}";
const wchar_t PRODUCT_VERSION[] = L"1.0.0.1";
const wchar_t INSTALL_DIR[] = L"QuillAssist";  // below Program Files (x86)
const wchar_t MENU_TOP[] = L"Quill";           // the Start-menu folder's top level
const wchar_t MENU_DIR[] = L"Quill\\QuillAssist";
const wchar_t RUN_VALUE[] = L"QuillAssist";
const wchar_t TOOL_CLASS[] = L"QuillAssistMainWindow";
const wchar_t ASSIST_CLSID_KEY[] = L"SOFTWARE\\Classes\\CLSID\\{6C2E5B1A-3F47-4D8E-9A21-5B7C0E4D9F13}";
const wchar_t UNINSTALL_WOW_KEY[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t RUN_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The configured files, relative to the install folder and to the payload's
// ProgramFiles(x86)\QuillAssist; Assist.dll is the COM server.
const wchar_t* const PRODUCT_FILES[] = {
    L"Assist.dll",        L"DataCollector.dll", L"QuillAssist.exe",      L"QuillConfig.bin",
    L"QuillUIConfig.bin", L"Res\\Logo.png",     L"Res\\ManagerTool.ico", L"Res\\Splash.bmp"};

// The texts of each language file that show outside the installer.
struct LanguageFacts {
    int32_t nId;
    const wchar_t* pszProductName;  // DisplayName, the product's desktop shortcut
    const wchar_t* pszPublisher;
    const wchar_t* pszToolLink;       // the tool's shortcut, in the menu and on the desktop
    const wchar_t* pszUninstallLink;  // the uninstaller's shortcut in the menu
};
const LanguageFacts LANGUAGES[] = {
    {0, L"QuillAssist 写作助手", L"Quill 示例软件", L"QuillAssist 管理工具", L"卸载 QuillAssist 写作助手"},
    {1, L"QuillAssist", L"Quill Sample Works", L"QuillAssist Manager", L"Uninstall QuillAssist"},
    {2, L"QuillAssist 寫作助手", L"Quill 範例軟體", L"QuillAssist 管理工具", L"解除安裝 QuillAssist 寫作助手"},
};

// Languages without a file of their own are served in English.
const LanguageFacts& FactsOf(int32_t nLanguage)
{
    return nLanguage == 0 ? LANGUAGES[0] : nLanguage == 2 ? LANGUAGES[2] : LANGUAGES[1];
}

std::string Narrow(const std::wstring& strText)
{
    std::string strOut;
    int n = WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        strOut.resize(n - 1);
        WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), -1, &strOut[0], n, nullptr, nullptr);
    }
    return strOut;
}

bool SameText(const std::wstring& strA, const std::wstring& strB)
{
    return _wcsicmp(strA.c_str(), strB.c_str()) == 0;
}

// ---- Registry ----

DWORD ValueCount(const std::wstring& strKey, REGSAM samView)
{
    HKEY hKey;
    DWORD nValues = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | samView, &hKey) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nValues, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(hKey);
    return nValues;
}

// The Session Manager's list of renames and deletions at restart; a deletion's target
// is empty.
typedef std::vector<CPendingRenames::Op> PendingList;

bool Contains(const PendingList& ops, const CPendingRenames::Op& op)
{
    for (const auto& other : ops)
        if (SameText(op.strSource, other.strSource) && SameText(op.strTarget, other.strTarget))
            return true;
    return false;
}

// Whether the operation's path is the folder (given without a trailing backslash) or in it.
bool IsIn(const std::wstring& strSource, const std::wstring& strFolder)
{
    const std::wstring strPath = CPendingRenames::DosPath(strSource);
    return strPath.size() >= strFolder.size() && SameText(strPath.substr(0, strFolder.size()), strFolder) &&
           (strPath.size() == strFolder.size() || strPath[strFolder.size()] == L'\\');
}

// ---- Files, links, the tool ----

std::wstring OwnExecutable()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    return szPath;
}

// The managed tool's hidden main window, waited for up to the given time.
HWND WaitForToolWindow(DWORD dwMilliseconds)
{
    for (DWORD dwWaited = 0;; dwWaited += 100) {
        HWND hWnd = FindWindowW(TOOL_CLASS, nullptr);
        if (hWnd || dwWaited >= dwMilliseconds)
            return hWnd;
        Sleep(100);
    }
}

// The text the tool shows about its installation, once it shows one: the tool fills
// in its window after creating it.
std::wstring ToolText(HWND hWnd, DWORD dwMilliseconds)
{
    wchar_t szText[512] = {0};
    for (DWORD dwWaited = 0; !szText[0] && dwWaited < dwMilliseconds; dwWaited += 100) {
        HWND hText = FindWindowExW(hWnd, nullptr, L"Static", nullptr);
        DWORD_PTR nResult = 0;
        if (!hText || !SendMessageTimeoutW(hText, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(szText),
                                           SMTO_ABORTIFHUNG, 5000, &nResult))
            Sleep(100);
    }
    return szText;
}

std::wstring ProcessImage(HANDLE hProcess)
{
    wchar_t szPath[MAX_PATH] = {0};
    DWORD cch = MAX_PATH;
    return QueryFullProcessImageNameW(hProcess, 0, szPath, &cch) ? szPath : L"";
}

// Ends every instance of the tool that shows its window class.
void EndTool()
{
    for (int i = 0; i < 10; ++i) {
        HWND hWnd = FindWindowW(TOOL_CLASS, nullptr);
        if (!hWnd)
            return;
        DWORD dwPid = 0;
        GetWindowThreadProcessId(hWnd, &dwPid);
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwPid);
        if (hProcess) {
            TerminateProcess(hProcess, 0);
            WaitForSingleObject(hProcess, 5000);
            CloseHandle(hProcess);
        }
    }
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> names)
{
    for (std::wstring& strName : names)
        CharUpperW(&strName[0]);
    std::sort(names.begin(), names.end());
    return names;
}

// Records the progress values of a sequence.
class CProgressRecorder : public CProgressObserver {
public:
    int32_t OnProgress(int32_t nPercentage) override
    {
        values.push_back(nPercentage);
        return 0;
    }
    std::vector<int32_t> values;

    // The install sequence's steps, with the file step's values in between left out;
    // empty when a value was told twice or went back.
    std::vector<int32_t> InstallSteps() const
    {
        std::vector<int32_t> steps;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0 && values[i] <= values[i - 1])
                return {};
            if (values[i] <= 25 || values[i] >= 48)
                steps.push_back(values[i]);
        }
        return steps;
    }
};

// Trace records of level 3 (errors) in the log that CLogCapture keeps.
std::vector<std::string> ErrorRecords()
{
    std::vector<std::string> errors;
    std::wstring strBase = OwnExecutable();
    strBase = strBase.substr(strBase.rfind(L'\\') + 1);
    strBase = strBase.substr(0, strBase.rfind(L'.'));
    FILE* f = _wfopen((L"C:\\Log\\" + strBase + L"Log.dat").c_str(), L"rb");
    if (!f)
        return errors;
    static char record[5120];
    fseek(f, 4096, SEEK_SET);
    while (fread(record, 1, sizeof(record), f) == sizeof(record)) {
        int nLevel = 0;
        memcpy(&nLevel, record, sizeof(nLevel));
        record[152 + 4103] = '\0';
        if (nLevel == 3)
            errors.push_back(record + 152);
    }
    fclose(f);
    return errors;
}

// Fails for every error record that starts with none of the texts.
void ExpectNoErrorsBut(const std::vector<std::string>& allowed)
{
    for (const std::string& strError : ErrorRecords()) {
        bool bAllowed = false;
        for (const std::string& strText : allowed)
            bAllowed = bAllowed || strError.compare(0, strText.size(), strText) == 0;
        if (!bAllowed)
            ADD_FAILURE() << "error record: " << strError;
    }
}

// ---- The fixture ----

class WholeRunTest : public ::testing::Test {
protected:
    // One package per process: the parser unpacks it once, as the start-up does.
    static void SetUpTestSuite()
    {
        s_hSetup = LoadLibraryExW(VANTOR_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!s_hSetup)
            return;
        GetPackageParser()->SetResourceModule(s_hSetup);
        s_bUnpacked = GetPackageParser()->Initialize() != FALSE;
    }
    static void TearDownTestSuite()
    {
        GetPackageParser()->RemoveExtractDir();
        GetPackageParser()->SetResourceModule(nullptr);
        if (s_hSetup)
            FreeLibrary(s_hSetup);
        s_hSetup = nullptr;
    }

    void SetUp() override
    {
        const std::wstring strProgramFiles = std::wstring(CPackageExecutor(nullptr).GetProgramFilesDir());
        _strPrograms = SpecialFolder(CSIDL_COMMON_PROGRAMS);
        _strDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
        ASSERT_EQ(L'\\', strProgramFiles.back());
        ASSERT_FALSE(_strPrograms.empty());
        ASSERT_FALSE(_strDesktop.empty());
        _strFolder = strProgramFiles + INSTALL_DIR;
        _strTool = _strFolder + L"\\QuillAssist.exe";
        _strUninstaller = _strFolder + L"\\Uninstall.exe";
        _strToolLog = TempPath() + L"QuillAssist.log";
        _bToolLogExisted = FileExists(_strToolLog);
        // An earlier run that died must not decide this one.
        CleanMachine();

        ASSERT_NE(s_hSetup, nullptr) << "cannot load " << Narrow(VANTOR_SETUP_EXE);
        ASSERT_TRUE(s_bUnpacked) << "the package of Setup.exe did not unpack";
        _pendingBefore = CPendingRenames::Read();
        _bPendingTaken = true;

        // The language as the start-up picks it from the system.
        ASSERT_EQ(0u, GetSystemLanguageId(&_nLanguage));
        if (const char* pszExpected = getenv("VANTOR_EXPECT_LANGUAGE")) {
            ASSERT_EQ(atoi(pszExpected), _nLanguage) << "the system language is not the one this run is for";
        }
        ASSERT_NO_FATAL_FAILURE(SelectLanguage(_nLanguage));
    }

    void TearDown() override
    {
        CleanMachine();
        if (!_bToolLogExisted && !_strToolLog.empty())
            DeleteFileW(_strToolLog.c_str());
    }

    static std::wstring TempPath()
    {
        wchar_t szTemp[MAX_PATH] = {0};
        GetTempPathW(MAX_PATH, szTemp);
        return szTemp;
    }

    void SelectLanguage(int32_t nLanguage)
    {
        GetPackageParser()->GetInstallCfgFile(nLanguage);
        wchar_t szCode[128] = {0};
        int32_t nCapacity = 128;
        ASSERT_TRUE(GetUIConfig()->GetString(L"IDS_PRODUCT_CODE", szCode, nCapacity))
            << "the language file " << nLanguage << " did not load";
        ASSERT_EQ(std::wstring(PRODUCT_CODE), szCode);
    }

    // Everything an installation of the sample can leave, removed by hand.
    void CleanMachine()
    {
        // Empty names would make the removals below start at a drive's root.
        if (_strFolder.empty() || _strPrograms.empty() || _strDesktop.empty())
            return;
        EndTool();
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ASSIST_CLSID_KEY) + L"\\InprocServer32").c_str(),
                        KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, ASSIST_CLSID_KEY, KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(UNINSTALL_KEY) + PRODUCT_CODE).c_str(), KEY_WOW64_32KEY, 0);
        HKEY hRun;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RUN_KEY, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &hRun) == ERROR_SUCCESS) {
            RegDeleteValueW(hRun, RUN_VALUE);
            RegCloseKey(hRun);
        }
        CTempDir::RemoveTree(_strPrograms + L"\\" + MENU_TOP);
        for (const LanguageFacts& facts : LANGUAGES) {
            DeleteFileW((_strDesktop + L"\\" + facts.pszToolLink + L".lnk").c_str());
            DeleteFileW((_strDesktop + L"\\" + facts.pszProductName + L".lnk").c_str());
        }
        CTempDir::RemoveTree(_strFolder);

        // No later boot of the prefix may act on this test's installations: deletions
        // this test caused are carried out now, as the restart would, and those of the
        // install folder left by an earlier run are dropped.
        const PendingList all = CPendingRenames::Read();
        PendingList kept;
        for (const auto& op : all) {
            if (!IsIn(op.strSource, _strFolder) && !(_bPendingTaken && !Contains(_pendingBefore, op))) {
                kept.push_back(op);
                continue;
            }
            if (op.strTarget.empty())
                DeleteFileW(CPendingRenames::DosPath(op.strSource).c_str());
        }
        if (kept.size() != all.size())
            CPendingRenames::Write(kept);
    }

    std::wstring Installed(const wchar_t* pszName) const { return _strFolder + L"\\" + pszName; }
    static std::wstring Payload(const wchar_t* pszName)
    {
        return std::wstring(VANTOR_SAMPLE_PAYLOAD) + L"\\ProgramFiles(x86)\\QuillAssist\\" + pszName;
    }
    std::wstring EntryKey() const { return std::wstring(UNINSTALL_WOW_KEY) + PRODUCT_CODE; }
    std::wstring MenuLink(const wchar_t* pszName) const
    {
        return _strPrograms + L"\\" + MENU_DIR + L"\\" + pszName + L".lnk";
    }
    std::wstring DesktopLink(const wchar_t* pszName) const { return _strDesktop + L"\\" + pszName + L".lnk"; }

    // Every trace of an installation in the language, as the configuration describes it.
    void ExpectInstalled(int32_t nLanguage)
    {
        const LanguageFacts& facts = FactsOf(nLanguage);
        for (const wchar_t* pszName : PRODUCT_FILES) {
            const std::string strPayload = ReadBytes(Payload(pszName));
            ASSERT_FALSE(strPayload.empty()) << "payload file missing: " << Narrow(pszName);
            EXPECT_TRUE(ReadBytes(Installed(pszName)) == strPayload) << "not the payload's bytes: " << Narrow(pszName);
        }
        // Nothing else: no temporary or parked file of the extraction is left, only the
        // record of the files placed beside the uninstaller.
        EXPECT_EQ(Sorted({L"Assist.dll", L"DataCollector.dll", L"QuillAssist.exe", L"QuillConfig.bin",
                          L"QuillUIConfig.bin", L"Res", L"Uninstall.dat", L"Uninstall.exe"}),
                  Sorted(NamesIn(_strFolder)));
        std::wstring strRecord = L"\xFEFF" L"VantorPlacedFiles 1\r\n";
        for (const wchar_t* pszName : PRODUCT_FILES)
            strRecord += Installed(pszName) + L"\r\n";
        EXPECT_TRUE(ReadBytes(Installed(L"Uninstall.dat")) ==
                    std::string(reinterpret_cast<const char*>(strRecord.data()), strRecord.size() * sizeof(wchar_t)))
            << "the record does not name the product's files in order";
        EXPECT_EQ(Sorted({L"Logo.png", L"ManagerTool.ico", L"Splash.bmp"}), Sorted(NamesIn(Installed(L"Res"))));
        // In-process the installer is this test program: that is what the uninstaller copy holds.
        EXPECT_TRUE(ReadBytes(_strUninstaller) == ReadBytes(OwnExecutable())) << "Uninstall.exe";

        // The uninstall entry, in the 32-bit branch only, with its types and terminators.
        const struct {
            const wchar_t* pszName;
            std::wstring strText;
        } texts[] = {
            {L"DisplayName", facts.pszProductName},
            {L"Publisher", facts.pszPublisher},
            {L"DisplayVersion", PRODUCT_VERSION},
            {L"UninstallString", L"\"" + _strUninstaller + L"\""},
            {L"QuietUninstallString", L"\"" + _strUninstaller + L"\" /QUIET"},
        };
        for (const auto& t : texts) {
            RegValue value = ReadValue(EntryKey(), t.pszName, KEY_WOW64_64KEY);
            ASSERT_TRUE(value.bFound) << Narrow(t.pszName);
            EXPECT_EQ((DWORD)REG_SZ, value.dwType) << Narrow(t.pszName);
            EXPECT_EQ(t.strText + L'\0', Text(value)) << Narrow(t.pszName);
        }
        RegValue language = ReadValue(EntryKey(), L"Language", KEY_WOW64_64KEY);
        ASSERT_TRUE(language.bFound);
        EXPECT_EQ((DWORD)REG_DWORD, language.dwType);
        ASSERT_EQ(4u, language.data.size());
        EXPECT_EQ((DWORD)nLanguage, *reinterpret_cast<const DWORD*>(language.data.data()));
        EXPECT_EQ(6u, ValueCount(EntryKey(), KEY_WOW64_64KEY));
        EXPECT_FALSE(KeyExists(std::wstring(UNINSTALL_KEY) + PRODUCT_CODE, KEY_WOW64_64KEY)) << "64-bit branch";
        // The installer never writes the auto-run value; the tool would.
        EXPECT_FALSE(ReadValue(RUN_KEY, RUN_VALUE, KEY_WOW64_32KEY).bFound);

        // What the start-up reads back of it.
        int32_t nCode = 0;
        EXPECT_EQ(1, CPackageExecutor::CheckEnviroment(&nCode));
        EXPECT_EQ(2, nCode) << "the same version is installed";
        int32_t nInstalledLanguage = -1;
        EXPECT_EQ(1, CPackageExecutor::ReadInstalledLanguage(&nInstalledLanguage));
        EXPECT_EQ(nLanguage, nInstalledLanguage);

        // The menu holds the tool and the uninstaller, the desktop the tool twice.
        const struct {
            std::wstring strLink;
            std::wstring strTarget;
        } links[] = {
            {MenuLink(facts.pszToolLink), _strTool},
            {MenuLink(facts.pszUninstallLink), _strUninstaller},
            {DesktopLink(facts.pszToolLink), _strTool},
            {DesktopLink(facts.pszProductName), _strTool},
        };
        for (const auto& l : links) {
            LinkInfo info = ReadLink(l.strLink);
            ASSERT_TRUE(info.bRead) << "no shortcut " << Narrow(l.strLink);
            EXPECT_TRUE(SameText(l.strTarget, info.strPath)) << Narrow(l.strLink) << " -> " << Narrow(info.strPath);
            EXPECT_TRUE(SameText(_strFolder, info.strWorkingDir)) << Narrow(info.strWorkingDir);
            EXPECT_TRUE(FileExists(info.strPath)) << "the shortcut's target is missing: " << Narrow(l.strLink);
        }
        EXPECT_EQ(2u, NamesIn(_strPrograms + L"\\" + MENU_DIR).size());

        // regsvr32 registered the COM server in the 32-bit view; it may outlive its wait.
        const std::wstring strServerKey = std::wstring(ASSIST_CLSID_KEY) + L"\\InprocServer32";
        RegValue server;
        for (int i = 0; i < 100 && !(server = ReadValue(strServerKey, nullptr, KEY_WOW64_32KEY)).bFound; ++i)
            Sleep(100);
        ASSERT_TRUE(server.bFound) << "Assist.dll is not registered";
        EXPECT_TRUE(SameText(Installed(L"Assist.dll") + L'\0', Text(server))) << Narrow(Text(server));
        EXPECT_EQ(std::wstring(L"Apartment") + L'\0', Text(ReadValue(strServerKey, L"ThreadingModel", KEY_WOW64_32KEY)));
        EXPECT_FALSE(KeyExists(ASSIST_CLSID_KEY, KEY_WOW64_64KEY)) << "registered in the 64-bit view";
    }

    // The tool started as the Finish button starts it; it finds its installation.
    HANDLE StartTool()
    {
        CPackageExecutor finish(nullptr);
        EXPECT_EQ(1, finish.StartAppAfterInstallation());
        HWND hWnd = WaitForToolWindow(30000);
        EXPECT_NE(nullptr, hWnd) << "the tool did not start";
        if (!hWnd)
            return nullptr;
        EXPECT_FALSE(IsWindowVisible(hWnd)) << "auto-run keeps the window hidden";
        const std::wstring strText = ToolText(hWnd, 30000);
        EXPECT_NE(std::wstring::npos, strText.find(L"Run mode: AutoRun")) << Narrow(strText);
        EXPECT_NE(std::wstring::npos, strText.find(L"Assist component: registered")) << Narrow(strText);
        DWORD dwPid = 0;
        GetWindowThreadProcessId(hWnd, &dwPid);
        HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, dwPid);
        EXPECT_NE(nullptr, hProcess);
        if (hProcess) {
            EXPECT_TRUE(SameText(_strTool, ProcessImage(hProcess))) << Narrow(ProcessImage(hProcess));
        }
        return hProcess;
    }

    // Nothing of the installation is left: the emptied Res sub-folder goes with the
    // entries it held, and then the empty install folder, at once rather than at the
    // next restart. Returns the deletions at restart that the uninstallation registered.
    PendingList ExpectUninstalled()
    {
        for (const wchar_t* pszName : PRODUCT_FILES)
            EXPECT_FALSE(FileExists(Installed(pszName))) << Narrow(pszName);
        EXPECT_FALSE(FileExists(_strUninstaller));
        // The emptied Res folder used to stay, and kept the install folder until after a restart.
        EXPECT_FALSE(FileExists(_strFolder)) << "the install folder stays";
        PendingList others;
        int nFolder = 0;
        for (const auto& op : CPendingRenames::Read()) {
            if (Contains(_pendingBefore, op))
                continue;
            const std::wstring strPath = CPendingRenames::DosPath(op.strSource);
            if (op.strTarget.empty() && (SameText(strPath, _strFolder) || SameText(strPath, _strFolder + L"\\")))
                ++nFolder;
            else
                others.push_back(op);
        }
        EXPECT_EQ(0, nFolder) << "the install folder's deletion at restart";

        EXPECT_FALSE(KeyExists(EntryKey(), KEY_WOW64_64KEY));
        EXPECT_FALSE(KeyExists(std::wstring(UNINSTALL_KEY) + PRODUCT_CODE, KEY_WOW64_64KEY));
        EXPECT_FALSE(ReadValue(RUN_KEY, RUN_VALUE, KEY_WOW64_32KEY).bFound) << "the auto-run value stays";
        int32_t nCode = 0;
        EXPECT_EQ(1, CPackageExecutor::CheckEnviroment(&nCode));
        EXPECT_EQ(1, nCode) << "the product still counts as installed";
        int32_t nInstalledLanguage = -1;
        EXPECT_EQ(0, CPackageExecutor::ReadInstalledLanguage(&nInstalledLanguage));

        EXPECT_FALSE(KeyExists(ASSIST_CLSID_KEY, KEY_WOW64_32KEY)) << "Assist.dll is still registered";
        EXPECT_FALSE(FileExists(_strPrograms + L"\\" + MENU_TOP)) << "the Start-menu folder stays";
        for (const LanguageFacts& facts : LANGUAGES) {
            EXPECT_FALSE(FileExists(DesktopLink(facts.pszToolLink))) << Narrow(facts.pszToolLink);
            EXPECT_FALSE(FileExists(DesktopLink(facts.pszProductName))) << Narrow(facts.pszProductName);
        }
        return others;
    }

    static HMODULE s_hSetup;
    static bool s_bUnpacked;

    int32_t _nLanguage = 1;
    std::wstring _strFolder;
    std::wstring _strTool;
    std::wstring _strUninstaller;
    std::wstring _strPrograms;
    std::wstring _strDesktop;
    std::wstring _strToolLog;
    bool _bToolLogExisted = false;
    PendingList _pendingBefore;  // the deletions at restart before the test
    bool _bPendingTaken = false;
};

HMODULE WholeRunTest::s_hSetup = nullptr;
bool WholeRunTest::s_bUnpacked = false;

TEST_F(WholeRunTest, InstallThenUninstallLeavesOnlyWhatIsMeantToStay)
{
    CLogCapture log;
    CProgressRecorder installing;
    CPackageExecutor installer(&installing);
    EXPECT_EQ(1, installer.Install(0));
    EXPECT_EQ(0, installer.NeedReboot());
    EXPECT_EQ((std::vector<int32_t>{25, 48, 75, 85, 100}), installing.InstallSteps());
    ExpectInstalled(_nLanguage);

    // The product has registered itself to start with Windows, and runs, when the user
    // comes to remove it.
    const std::wstring strRun = L"\"" + _strTool + L"\" /RunMode AutoRun";
    HKEY hRun;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                             nullptr, &hRun, nullptr));
    RegSetValueExW(hRun, RUN_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(strRun.c_str()),
                   (DWORD)((strRun.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hRun);
    HANDLE hTool = StartTool();
    ASSERT_NE(nullptr, hTool);

    CProgressRecorder uninstalling;
    CPackageExecutor uninstaller(&uninstalling);
    EXPECT_EQ(1, uninstaller.Uninstall());
    EXPECT_EQ((std::vector<int32_t>{30, 55, 90, 100}), uninstalling.values);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hTool, 0)) << "the running tool was not closed";
    CloseHandle(hTool);
    EXPECT_TRUE(ExpectUninstalled().empty()) << "a file was still in use";
    ExpectNoErrorsBut({});
}

// The user runs Setup.exe again while the product runs, and picks another language in
// the language dialog.
TEST_F(WholeRunTest, InstallingAgainInAnotherLanguageReplacesTheRunningProduct)
{
    CLogCapture log;
    const LanguageFacts& first = FactsOf(_nLanguage);
    const LanguageFacts& other = FactsOf(_nLanguage == 1 ? 0 : _nLanguage == 0 ? 2 : 1);
    CPackageExecutor installer(nullptr);
    ASSERT_EQ(1, installer.Install(0));
    HANDLE hTool = StartTool();
    ASSERT_NE(nullptr, hTool);

    ASSERT_NO_FATAL_FAILURE(SelectLanguage(other.nId));
    CProgressRecorder progress;
    CPackageExecutor again(&progress);
    EXPECT_EQ(1, again.Install(0));
    EXPECT_EQ(0, again.NeedReboot()) << "a file of the closed tool was still in use";
    EXPECT_EQ((std::vector<int32_t>{25, 48, 75, 85, 100}), progress.InstallSteps());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hTool, 0)) << "the running tool was not closed";
    CloseHandle(hTool);
    ExpectInstalled(other.nId);
    // The first language's shortcuts went (the two Chinese files share the tool's name).
    if (wcscmp(first.pszToolLink, other.pszToolLink) != 0) {
        EXPECT_FALSE(FileExists(DesktopLink(first.pszToolLink)));
    }
    EXPECT_FALSE(FileExists(DesktopLink(first.pszProductName)));
    EXPECT_FALSE(FileExists(MenuLink(first.pszUninstallLink)));

    // The uninstaller runs in the language recorded at installation.
    int32_t nRecorded = -1;
    ASSERT_EQ(1, CPackageExecutor::ReadInstalledLanguage(&nRecorded));
    ASSERT_NO_FATAL_FAILURE(SelectLanguage(nRecorded));
    CPackageExecutor remover(nullptr);
    EXPECT_EQ(1, remover.Uninstall());
    EXPECT_TRUE(ExpectUninstalled().empty()) << "a file was still in use";
    // The test program that stands for the installer has no version resource.
    ExpectNoErrorsBut({"GetFileVersion()->", "CPackageExecutor::CopyFile()->Failed to get version of file: "});
}

// Another program still has one of the product's libraries loaded when it is removed:
// the library is moved out of the way and deleted at the next restart.
TEST_F(WholeRunTest, UninstallMovesALibraryInUseAsideUntilTheRestart)
{
    CLogCapture log;
    CPackageExecutor installer(nullptr);
    ASSERT_EQ(1, installer.Install(0));
    const std::string strCollector = ReadBytes(Installed(L"DataCollector.dll"));
    HMODULE hCollector = LoadLibraryW(Installed(L"DataCollector.dll").c_str());
    ASSERT_NE(nullptr, hCollector);

    CPackageExecutor remover(nullptr);
    const int32_t nResult = remover.Uninstall();
    FreeLibrary(hCollector);
    EXPECT_EQ(1, nResult);
    const PendingList movedAside = ExpectUninstalled();
    ASSERT_EQ(1u, movedAside.size());
    EXPECT_EQ(L"", movedAside[0].strTarget) << "a deletion";
    EXPECT_TRUE(ReadBytes(CPendingRenames::DosPath(movedAside[0].strSource)) == strCollector)
        << Narrow(movedAside[0].strSource) << " is not the library";
    ExpectNoErrorsBut({});
}

}  // namespace
