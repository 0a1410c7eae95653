/*
 * Test helpers that start a Setup.exe with CSetupProcess, read the shared trace ring through
 * CTrace, find and click the process's dialogs, look up expected texts in the signed language
 * files, and clear an installed product from disk, registry, Start menu and desktop. A CTrace must
 * be built before the process it watches starts, since its constructor skips every record already
 * in the ring; each later Poll appends only new records, which Find, Count and the process queries
 * then search. The window helpers enumerate top-level windows and match on the process id, so they
 * see only windows of the given process. RemoveInstallation ends processes before deleting their
 * folder.
 */
#include "tests/dialogs/SetupDriver.h"

#include <shlobj.h>
#include <string.h>

#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "log/TraceRecord.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/guidriver/GuiDriver.h"
#include "ui/ResourceIds.h"
#include "util/SystemLibrary.h"

#ifndef VANTOR_DIALOGS_LANG_DIR
#error "the build names the folder of the signed sample language files"
#endif

namespace dialogs {

// Fields follow ProductFacts: code, folder, first Start menu segment, link folder; kSample's link
// folder lies inside its first segment, so removing that segment also takes the links.
const ProductFacts kSample = {L"{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}", L"QuillAssist", L"Quill",
                              L"Quill\\QuillAssist"};
const ProductFacts kBig = {L"{7E3F2A10-4B5C-4D6E-8F90-A1B2C3D4E5F6}", L"QuillBig", L"QuillBig", L"Quill\\QuillBig"};

// Converts from the ANSI code page in two calls, the first only measuring; with the explicit size
// no terminator is counted, so n is exactly the number of wide characters. Empty input returns
// early because a zero-length conversion fails and the buffer would be empty.
std::wstring Wide(const std::string& str)
{
    if (str.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, str.c_str(), (int)str.size(), nullptr, 0);
    std::wstring strWide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, str.c_str(), (int)str.size(), &strWide[0], n);
    return strWide;
}

std::string Narrow(const std::wstring& str)
{
    if (str.empty())
        return std::string();
    // Same two-pass measuring as Wide, but to UTF-8, so gtest messages keep every character
    // whatever the system code page.
    int n = WideCharToMultiByte(CP_UTF8, 0, str.c_str(), (int)str.size(), nullptr, 0, nullptr, nullptr);
    std::string strNarrow(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, str.c_str(), (int)str.size(), &strNarrow[0], n, nullptr, nullptr);
    return strNarrow;
}

std::string Ansi(const std::wstring& str)
{
    if (str.empty())
        return std::string();
    // Converts to the ANSI code page, the form trace records carry, so a wide expected text can be
    // compared with a record; characters the code page lacks become its default character.
    int n = WideCharToMultiByte(CP_ACP, 0, str.c_str(), (int)str.size(), nullptr, 0, nullptr, nullptr);
    std::string strAnsi(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, str.c_str(), (int)str.size(), &strAnsi[0], n, nullptr, nullptr);
    return strAnsi;
}

// ---- CTrace ----

CTrace::CTrace()
{
    // Reads every record already waiting into a scratch record without keeping it, so only records
    // written after construction ever reach _records.
    _bOpen = _reader.Open(true);
    static TraceRecord record;
    while (_bOpen && _reader.Read(&record) == 0) {
    }
}

CTrace::~CTrace()
{
    if (_bOpen)
        _reader.Close();
}

void CTrace::Poll()
{
    static TraceRecord record;
    // Read returning 0 means a record was read, so the loop stops at the first nonzero result,
    // leaving later records for the next Poll.
    while (_bOpen && _reader.Read(&record) == 0)
        _records.push_back({record.u4ProcessId, record.szMessage});
}

std::vector<std::string> CTrace::Messages(DWORD dwPid) const
{
    std::vector<std::string> messages;
    for (const auto& record : _records)
        if (!dwPid || record.first == dwPid)
            messages.push_back(record.second);
    return messages;
}

std::string CTrace::Find(DWORD dwPid, const std::string& strStart) const
{
    for (const auto& record : _records)
        if ((!dwPid || record.first == dwPid) && record.second.compare(0, strStart.size(), strStart) == 0)
            return record.second.substr(strStart.size());
    return "<none>";
}

int CTrace::Count(DWORD dwPid, const std::string& strStart) const
{
    int n = 0;
    // Same prefix rule as Find, but counts every match instead of stopping at the first.
    for (const auto& record : _records)
        if ((!dwPid || record.first == dwPid) && record.second.compare(0, strStart.size(), strStart) == 0)
            ++n;
    return n;
}

bool CTrace::WaitFor(DWORD dwPid, const std::string& strStart, DWORD dwTimeoutMs)
{
    return guidriver::WaitUntil(
        [&] {
            // Each check polls first, so records arriving during the wait are seen; the result is
            // WaitUntil's, false when time runs out.
            Poll();
            return Find(dwPid, strStart) != "<none>";
        },
        dwTimeoutMs);
}

DWORD CTrace::ProcessStartingWith(const std::string& strFirst) const
{
    std::vector<DWORD> seen;
    // Looks only at each process's first record in arrival order; later records of a process
    // already seen never count. Records (7,"x"), (9,kCopyMode), (7,kCopyMode) give 9.
    for (const auto& record : _records) {
        bool bSeen = false;
        for (DWORD dwPid : seen)
            bSeen |= dwPid == record.first;
        if (bSeen)
            continue;
        seen.push_back(record.first);
        if (record.second == strFirst)
            return record.first;
    }
    return 0;
}

DWORD CTrace::WaitForProcessStartingWith(const std::string& strFirst, DWORD dwTimeoutMs)
{
    DWORD dwPid = 0;
    guidriver::WaitUntil(
        [&] {
            Poll();
            // dwPid is set inside the check, so after a timeout it still holds 0 from the last
            // failed try.
            return (dwPid = ProcessStartingWith(strFirst)) != 0;
        },
        dwTimeoutMs);
    return dwPid;
}

std::vector<DWORD> CTrace::Processes() const
{
    std::vector<DWORD> pids;
    // A linear search for duplicates keeps first-seen order; records of 5, 8, 5 give {5, 8}.
    for (const auto& record : _records) {
        bool bSeen = false;
        for (DWORD dwPid : pids)
            bSeen |= dwPid == record.first;
        if (!bSeen)
            pids.push_back(record.first);
    }
    return pids;
}

// ---- CSetupProcess ----

bool CSetupProcess::Start(const std::wstring& strProgram, const std::wstring& strArgs,
                          const std::wstring& strWorkingDir)
{
    // The program path is quoted so a path with spaces stays one argument; CreateProcessW may
    // write into its command line, hence a writable local buffer.
    std::wstring strCommand = L"\"" + strProgram + L"\" " + strArgs;
    STARTUPINFOW si = {sizeof(si)};
    if (!CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr,
                        strWorkingDir.empty() ? nullptr : strWorkingDir.c_str(), &si, &_pi)) {
        // Cleared on failure so HasEnded, ExitCode, Kill and the destructor find no handle and do
        // nothing.
        _pi = PROCESS_INFORMATION();
        return false;
    }
    return true;
}

CSetupProcess::~CSetupProcess()
{
    // A run still going when the object goes, such as after a failed assertion, is terminated so
    // it does not outlive the test.
    if (_pi.hProcess && !HasEnded())
        Kill();
    if (_pi.hThread)
        CloseHandle(_pi.hThread);
    if (_pi.hProcess)
        CloseHandle(_pi.hProcess);
}

bool CSetupProcess::HasEnded(DWORD dwTimeoutMs) const
{
    // A timeout of 0 only polls; false whenever Start never succeeded.
    return _pi.hProcess && WaitForSingleObject(_pi.hProcess, dwTimeoutMs) == WAIT_OBJECT_0;
}

bool CSetupProcess::Wait(DWORD dwTimeoutMs)
{
    return HasEnded(dwTimeoutMs);
}

DWORD CSetupProcess::ExitCode() const
{
    // 0xFFFFFFFF is returned when no process was started; for a process still running,
    // GetExitCodeProcess reports STILL_ACTIVE.
    DWORD dwCode = 0xFFFFFFFF;
    if (_pi.hProcess)
        GetExitCodeProcess(_pi.hProcess, &dwCode);
    return dwCode;
}

void CSetupProcess::Kill()
{
    if (!_pi.hProcess)
        return;
    TerminateProcess(_pi.hProcess, 0xDEAD);
    // Waits up to 10 seconds for the termination to complete before returning.
    WaitForSingleObject(_pi.hProcess, 10000);
}

// ---- Windows ----

namespace {
// Input and result of one EnumWindows pass of FindDialogProc; hFound stays null when no window
// matches.
struct DialogSearch {
    DWORD dwPid;
    const std::wstring* pstrCaption;
    HWND hFound;
};

BOOL CALLBACK FindDialogProc(HWND hWnd, LPARAM lParam)
{
    DialogSearch* pSearch = reinterpret_cast<DialogSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    // Sixteen characters hold the dialog class name; a longer class name comes back truncated and
    // so can never equal it.
    wchar_t szClass[16] = {0};
    GetClassNameW(hWnd, szClass, 16);
    if (dwPid != pSearch->dwPid || lstrcmpW(szClass, L"#32770") != 0 || !IsWindowVisible(hWnd))
        return TRUE;
    if (!pSearch->pstrCaption->empty() && guidriver::GetText(hWnd) != *pSearch->pstrCaption)
        return TRUE;
    // Returning FALSE stops the enumeration, so the first match in enumeration order wins.
    pSearch->hFound = hWnd;
    return FALSE;
}

struct VisibleSearch {
    DWORD dwPid;
    bool bNeedArea;
    bool bFound;
};

BOOL CALLBACK VisibleWindowProc(HWND hWnd, LPARAM lParam)
{
    VisibleSearch* pSearch = reinterpret_cast<VisibleSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    if (dwPid != pSearch->dwPid || !IsWindowVisible(hWnd))
        return TRUE;
    RECT rc;
    GetWindowRect(hWnd, &rc);
    // With bNeedArea a visible window of zero width or height does not count; without it any
    // visible window does.
    if (!pSearch->bNeedArea || (rc.right > rc.left && rc.bottom > rc.top)) {
        pSearch->bFound = true;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND FindDialog(DWORD dwPid, const std::wstring& strCaption)
{
    DialogSearch search = {dwPid, &strCaption, nullptr};
    EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

HWND WaitForDialog(DWORD dwPid, const std::wstring& strCaption, DWORD dwTimeoutMs)
{
    HWND hFound = nullptr;
    // Rescans the whole window list on each try; null when time runs out.
    guidriver::WaitUntil([&] { return (hFound = FindDialog(dwPid, strCaption)) != nullptr; }, dwTimeoutMs);
    return hFound;
}

HWND OpenAboutBox(DWORD dwPid, HWND hMain, DWORD dwTimeoutMs)
{
    // Posted, not sent, so this thread is not held while the about box runs its own message loop.
    PostMessageW(hMain, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND hAbout = nullptr;
    guidriver::WaitUntil(
        [&] {
            hAbout = FindDialog(dwPid);
            // Any dialog of the process counts except the main one, which FindDialog may still
            // return first.
            return hAbout && hAbout != hMain;
        },
        dwTimeoutMs);
    // Null both when nothing was found and when only the main dialog was.
    return hAbout != hMain ? hAbout : nullptr;
}

bool HasVisibleArea(DWORD dwPid)
{
    VisibleSearch search = {dwPid, true, false};
    EnumWindows(VisibleWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.bFound;
}

bool HasVisibleWindow(DWORD dwPid)
{
    VisibleSearch search = {dwPid, false, false};
    EnumWindows(VisibleWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.bFound;
}

std::wstring MessageBoxText(HWND hBox)
{
    return guidriver::GetControlText(hBox, 0xFFFF);
}

void PostCommand(HWND hDlg, int nID)
{
    // The lParam carries the control's handle as a real click does; the post returns at once, so
    // callers must wait for the effect themselves.
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, nID)));
}

void ChooseListEntry(HWND hDlg, int nID, int nIndex)
{
    HWND hList = GetDlgItem(hDlg, nID);
    // CB_SETCURSEL does not notify the dialog, so CBN_SELCHANGE is sent by hand to run the
    // dialog's reaction to a user's choice.
    SendMessageW(hList, CB_SETCURSEL, nIndex, 0);
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
}

int CurrentListEntry(HWND hDlg, int nID)
{
    // CB_ERR, which is -1, when nothing is selected.
    return (int)SendMessageW(GetDlgItem(hDlg, nID), CB_GETCURSEL, 0, 0);
}

// ---- Language texts ----

CLanguageTexts::CLanguageTexts(int32_t nLanguageId)
{
    // Ids other than 0 and 2 fall back to the English file, so 1 and any unknown id both load
    // InstallConfig_EN.ini.
    const wchar_t* pszName = nLanguageId == 0   ? L"InstallConfig_CN.ini"
                             : nLanguageId == 2 ? L"InstallConfig_TC.ini"
                                                : L"InstallConfig_EN.ini";
    _strPath = HostPath(VANTOR_DIALOGS_LANG_DIR) + L"\\" + pszName;
    CUIConfig config;
    // _bLoaded records only this first load; operator[] loads the file again on every call.
    _bLoaded = config.Load(_strPath.c_str());
}

std::wstring CLanguageTexts::operator[](const wchar_t* pszKey) const
{
    // A fresh object per lookup: the process's own UI configuration stays untouched.
    CUIConfig config;
    if (!config.Load(_strPath.c_str()))
        return L"<not loaded>";
    wchar_t szText[1024] = {0};
    int32_t nCapacity = 1024;
    if (!config.GetString(pszKey, szText, nCapacity))
        return L"<missing>";
    return szText;
}

// ---- Installation state ----

std::wstring InstallFolder(const ProductFacts& product)
{
    // Uses the same Program Files path as the engine, then appends the product's folder, such as
    // QuillAssist for kSample.
    CPackageExecutor engine(nullptr);
    return std::wstring(engine.GetProgramFilesDir().GetString()) + product.pszFolder;
}

namespace {
std::wstring UninstallKey(const ProductFacts& product)
{
    // Every registry call below opens this key in the 32-bit view, so writing, reading and
    // deleting all reach the same key whatever the test's own bitness.
    return std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + product.pszProductCode;
}

void RemoveLinks(int nCsidl, const std::wstring& strPattern)
{
    wchar_t szFolder[MAX_PATH] = {0};
    // Does nothing when the folder or any match cannot be found; failed deletions are ignored as
    // well.
    if (!SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE))
        return;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((std::wstring(szFolder) + L"\\" + strPattern).c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    // A do-while, because FindFirstFileW has already returned the first match.
    do
        DeleteFileW((std::wstring(szFolder) + L"\\" + fd.cFileName).c_str());
    while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}
}  // namespace

bool UninstallEntryExists(const ProductFacts& product)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(product).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

std::wstring UninstallEntryText(const ProductFacts& product, const wchar_t* pszName)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(product).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) !=
        ERROR_SUCCESS)
        return std::wstring();
    wchar_t szText[1024] = {0};
    // One wchar_t is held back in a zeroed buffer, so the text ends in a terminator even when the
    // stored value fills the rest without one.
    DWORD cbText = sizeof(szText) - sizeof(wchar_t);
    DWORD dwType = REG_NONE;
    LONG nStatus = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(szText), &cbText);
    RegCloseKey(hKey);
    // Any failure or a non-string type gives an empty string, the same as an empty stored value.
    return nStatus == ERROR_SUCCESS && dwType == REG_SZ ? szText : std::wstring();
}

bool ShortcutFolderExists(const ProductFacts& product)
{
    wchar_t szPrograms[MAX_PATH] = {0};
    return SHGetSpecialFolderPathW(nullptr, szPrograms, CSIDL_COMMON_PROGRAMS, FALSE) &&
           GetFileAttributesW((std::wstring(szPrograms) + L"\\" + product.pszLinkFolder).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
}

bool WriteUninstallEntry(const ProductFacts& product, const wchar_t* pszVersion, DWORD dwLanguage)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(product).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return false;
    bool bOk = RegSetValueExW(hKey, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(pszVersion),
                              (DWORD)((wcslen(pszVersion) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    // &= keeps an earlier failure while the language value is still written.
    bOk &= RegSetValueExW(hKey, L"Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwLanguage),
                          sizeof(dwLanguage)) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return bOk;
}

int EndProcessesIn(const std::wstring& strFolder)
{
    // The trailing backslash keeps a sibling folder from matching: for ...\Quill\QuillAssist, a
    // process in ...\Quill\QuillAssistX is not ended. Both sides are lowercased, so case does not
    // matter.
    std::wstring strPrefix = strFolder + L"\\";
    CharLowerW(&strPrefix[0]);
    // Room for 4096 ids; cbNeeded / sizeof(DWORD) is how many were filled.
    DWORD adwPids[4096];
    DWORD cbNeeded = 0;
    if (!SystemDll::EnumProcesses(adwPids, sizeof(adwPids), &cbNeeded))
        return 0;
    int nEnded = 0;
    for (DWORD i = 0; i < cbNeeded / sizeof(DWORD); ++i) {
        HANDLE hProcess =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, adwPids[i]);
        // Processes that cannot be opened with these rights are skipped.
        if (!hProcess)
            continue;
        wchar_t szPath[MAX_PATH] = {0};
        if (SystemDll::GetModuleFileNameExW(hProcess, nullptr, szPath, MAX_PATH)) {
            CharLowerW(szPath);
            if (wcsncmp(szPath, strPrefix.c_str(), strPrefix.size()) == 0) {
                TerminateProcess(hProcess, 0);
                // Counted once termination was asked for, whether or not the 5-second wait saw the
                // process go.
                WaitForSingleObject(hProcess, 5000);
                ++nEnded;
            }
        }
        CloseHandle(hProcess);
    }
    return nEnded;
}

void RemoveInstallation(const ProductFacts& product)
{
    std::wstring strFolder = InstallFolder(product);
    // Ending processes first keeps running files from blocking the folder removal.
    EndProcessesIn(strFolder);
    CTempDir::RemoveTree(strFolder);
    // Every step ignores failure, so this also runs through when nothing is installed, as SetUp
    // needs.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(product).c_str(), KEY_WOW64_32KEY, 0);
    wchar_t szPrograms[MAX_PATH] = {0};
    if (SHGetSpecialFolderPathW(nullptr, szPrograms, CSIDL_COMMON_PROGRAMS, FALSE)) {
        CTempDir::RemoveTree(std::wstring(szPrograms) + L"\\" + product.pszLinkFolder);
        CTempDir::RemoveTree(std::wstring(szPrograms) + L"\\" + product.pszShortcutDir);
    }
    // For kSample these patterns are QuillAssist*.lnk, *QuillAssist*.lnk and Quill*.lnk on the
    // common desktop.
    RemoveLinks(CSIDL_COMMON_DESKTOPDIRECTORY, std::wstring(product.pszFolder) + L"*.lnk");
    RemoveLinks(CSIDL_COMMON_DESKTOPDIRECTORY, std::wstring(L"*") + product.pszFolder + L"*.lnk");
    RemoveLinks(CSIDL_COMMON_DESKTOPDIRECTORY, L"Quill*.lnk");
    // The COM class key is removed only for kSample.
    if (wcscmp(product.pszProductCode, kSample.pszProductCode) == 0)
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{6C2E5B1A-3F47-4D8E-9A21-5B7C0E4D9F13}");
}

std::vector<std::string> ToolStarts()
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    std::string strText = ReadBytes(std::wstring(szTemp) + L"QuillAssist.log");
    std::vector<std::string> lines;
    size_t nStart = 0;
    // Splits on \n and drops a trailing \r and empty lines, so "a\r\n\r\nb" gives {"a", "b"}.
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nStart, nEnd - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (!strLine.empty())
            lines.push_back(strLine);
        nStart = nEnd + 1;
    }
    return lines;
}

void ClearToolStarts()
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    DeleteFileW((std::wstring(szTemp) + L"QuillAssist.log").c_str());
}

}  // namespace dialogs

namespace dialogs {

std::string RemoveThroughCopyDialog(DWORD dwCopy, DWORD& dwExit)
{
    dwExit = 0xFFFFFFFF;
    // The handle is opened before any step so the exit code can still be read after the copy ends;
    // each later step runs only when all before it succeeded, and strFailure names the first that
    // did not.
    HANDLE hCopy = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwCopy);
    std::string strFailure;
    // An empty caption accepts any dialog of the copy.
    HWND hMain = WaitForDialog(dwCopy, L"", 60000);
    if (!hMain)
        strFailure = "the copy shows no dialog";
    else if (!guidriver::IsControlVisible(hMain, IDC_BTN_UNINSTALL))
        strFailure = "the copy's dialog shows no Uninstall button";
    if (strFailure.empty()) {
        PostCommand(hMain, IDC_BTN_UNINSTALL);
        if (!guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, 300000))
            strFailure = "the removal never showed Finish";
    }
    if (strFailure.empty()) {
        // dwExit stays 0xFFFFFFFF unless the copy is seen to end within the minute.
        guidriver::PressButton(hMain, IDC_BTN_FINISH);
        if (!hCopy || WaitForSingleObject(hCopy, 60000) != WAIT_OBJECT_0)
            strFailure = "the copy did not end";
        else
            GetExitCodeProcess(hCopy, &dwExit);
    }
    if (hCopy)
        CloseHandle(hCopy);
    return strFailure;
}

}  // namespace dialogs
