// Runs a Setup.exe as a person would start it, follows its trace records in the
// shared ring, finds and drives its windows, and puts the machine back as it was
// (the product's folder, registry entry, shortcuts and running tool).
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "log/OvShmLogger.h"

namespace dialogs {

// Exit codes of the installer.
const DWORD kExitSuccess = 0;
const DWORD kExitReboot = 3010;
const DWORD kExitCancelled = 1602;
const DWORD kExitFailed = 1603;
const DWORD kExitNewer = 1638;
const DWORD kExitRunning = 1618;

// The first record of the uninstaller's copy, which runs the removal.
const char kCopyMode[] = "CVantorApp::InitInstance()->Installation mode: 3.";

// The trace records of every process, read as they come.
class CTrace {
public:
    CTrace();  // opens the ring and skips what is in it already
    ~CTrace();

    // Reads what has arrived.
    void Poll();
    // Records of process dwPid (0: of every process), in order.
    std::vector<std::string> Messages(DWORD dwPid = 0) const;
    // The part after strStart of the first record of dwPid that starts with it; "<none>".
    std::string Find(DWORD dwPid, const std::string& strStart) const;
    int Count(DWORD dwPid, const std::string& strStart) const;
    // Polls until a record of dwPid (0: any) starts with strStart; false after dwTimeoutMs.
    bool WaitFor(DWORD dwPid, const std::string& strStart, DWORD dwTimeoutMs);
    // The process whose first record in this trace is strFirst (0 when none).
    DWORD ProcessStartingWith(const std::string& strFirst) const;
    // Polls until a process's first record is strFirst; that process, or 0 after dwTimeoutMs.
    DWORD WaitForProcessStartingWith(const std::string& strFirst, DWORD dwTimeoutMs);
    // Every process that wrote a record in this trace, in the order of their first.
    std::vector<DWORD> Processes() const;

private:
    COvShmLogger _reader;
    bool _bOpen = false;
    std::vector<std::pair<DWORD, std::string>> _records;
};

// One run of a Setup.exe.
class CSetupProcess {
public:
    // Starts strProgram with the arguments, from strWorkingDir (empty: the test's).
    bool Start(const std::wstring& strProgram, const std::wstring& strArgs, const std::wstring& strWorkingDir = L"");
    ~CSetupProcess();

    DWORD Pid() const { return _pi.dwProcessId; }
    HANDLE Handle() const { return _pi.hProcess; }
    bool HasEnded(DWORD dwTimeoutMs = 0) const;
    // Waits for the end (false after the time) and keeps the exit code.
    bool Wait(DWORD dwTimeoutMs);
    DWORD ExitCode() const;
    // Ends a run that the test could not bring to its end.
    void Kill();

private:
    PROCESS_INFORMATION _pi = {};
};

// A visible dialog (#32770) of process dwPid whose caption is strCaption (empty: any).
HWND FindDialog(DWORD dwPid, const std::wstring& strCaption = L"");
HWND WaitForDialog(DWORD dwPid, const std::wstring& strCaption, DWORD dwTimeoutMs);
// Opens the about box through the system menu of hMain, the main dialog of dwPid; null
// when none showed within dwTimeoutMs.
HWND OpenAboutBox(DWORD dwPid, HWND hMain, DWORD dwTimeoutMs);
// Whether process dwPid has a visible window with a non-empty area.
bool HasVisibleArea(DWORD dwPid);
// Whether process dwPid has a visible top-level window, whatever its size.
bool HasVisibleWindow(DWORD dwPid);
// The text of a message box (its static control).
std::wstring MessageBoxText(HWND hBox);
// Posts a button's click as the dialog gets it (WM_COMMAND, BN_CLICKED).
void PostCommand(HWND hDlg, int nID);
// Removes the product through the dialog of the uninstaller copy dwCopy: Uninstall, then
// Finish once the removal shows it, then waits for the copy to end. Empty on success,
// else what went wrong; dwExit is the copy's exit code.
std::string RemoveThroughCopyDialog(DWORD dwCopy, DWORD& dwExit);
// Selects a list entry of a drop-down list and tells the dialog, as a choice by the user does.
void ChooseListEntry(HWND hDlg, int nID, int nIndex);
int CurrentListEntry(HWND hDlg, int nID);

// Texts of a signed language file, as the installer reads them.
class CLanguageTexts {
public:
    // nLanguageId 0, 1 or 2: the sample's language files, signed by the build.
    explicit CLanguageTexts(int32_t nLanguageId);
    std::wstring operator[](const wchar_t* pszKey) const;
    bool IsLoaded() const { return _bLoaded; }

private:
    std::wstring _strPath;
    bool _bLoaded = false;
};

// What an installation of a product leaves behind, and its removal.
struct ProductFacts {
    const wchar_t* pszProductCode;
    const wchar_t* pszFolder;     // under Program Files (x86)
    const wchar_t* pszShortcutDir;  // under the Start menu's Programs, first segment
    const wchar_t* pszLinkFolder;   // under the Start menu's Programs, the folder of the links
};
extern const ProductFacts kSample;
extern const ProductFacts kBig;

// Program Files of the engine (with a trailing backslash) + the product's folder.
std::wstring InstallFolder(const ProductFacts& product);
bool UninstallEntryExists(const ProductFacts& product);
// A text value of the product's uninstall entry; empty when there is none.
std::wstring UninstallEntryText(const ProductFacts& product, const wchar_t* pszName);
// Whether the product's folder of links in the Start menu's Programs exists.
bool ShortcutFolderExists(const ProductFacts& product);
// Writes the product's uninstall entry as an installation of strVersion would.
bool WriteUninstallEntry(const ProductFacts& product, const wchar_t* pszVersion, DWORD dwLanguage);
// Ends the running tool, removes the folder, the entry, the shortcuts and the COM key.
void RemoveInstallation(const ProductFacts& product);

// Ends every process whose executable lies in strFolder; the number ended.
int EndProcessesIn(const std::wstring& strFolder);

// Lines of %TEMP%\QuillAssist.log (the sample tool writes one per start); Clear empties it.
std::vector<std::string> ToolStarts();
void ClearToolStarts();

std::wstring Wide(const std::string& str);
// UTF-8 (for messages) and the ANSI code page (as the trace records carry text).
std::string Narrow(const std::wstring& str);
std::string Ansi(const std::wstring& str);

}  // namespace dialogs
