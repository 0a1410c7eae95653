// Runs the sample product's Setup.exe as a user would start it and follows its
// trace in the shared ring: it unpacks, loads the language of the system and
// removes its working directory again. Its dialogs are answered with Cancel, as a
// user who changes their mind would.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/UIConfig.h"
#include "log/OvShmLogger.h"
#include "log/TraceRecord.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/WorkAreaProbe.h"
#include "tests/guidriver/GuiDriver.h"

#ifndef VANTOR_SETUP_EXE
#error "the build names the sample's Setup.exe"
#endif

namespace {

struct SetupRun {
    DWORD dwPid = 0;
    DWORD dwExitCode = 0xFFFFFFFF;
    std::vector<std::string> messages;  // this run's records, in order
    std::vector<std::pair<DWORD, std::string>> others;  // records of other processes
};

// Starts a program built like Setup.exe and collects its records until it has ended.
SetupRun RunSetup(const wchar_t* pszArgs, const std::wstring& strProgram = VANTOR_SETUP_EXE,
                  bool (*pfnMore)(const SetupRun&) = nullptr)
{
    SetupRun run;
    COvShmLogger reader;
    EXPECT_TRUE(reader.Open(true)) << "the trace ring could not be opened";
    static TraceRecord record;
    while (reader.Read(&record) == 0) {
    }

    std::wstring strCommand = L"\"" + strProgram + L"\" " + pszArgs;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "Setup.exe did not start, error " << GetLastError();
        return run;
    }
    run.dwPid = pi.dwProcessId;
    bool bEnded = false;
    for (int i = 0; i < 1200 && !bEnded; ++i) {
        bEnded = WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0;
        if (i % 10 == 9)
            guidriver::CancelDialogsOf(run.dwPid);
        while (reader.Read(&record) == 0) {
            if (record.u4ProcessId == run.dwPid)
                run.messages.push_back(record.szMessage);
            else
                run.others.push_back({record.u4ProcessId, record.szMessage});
        }
    }
    EXPECT_TRUE(bEnded) << "Setup.exe did not end within a minute";
    if (!bEnded)
        TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &run.dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (pfnMore) {
        // Processes it started: follow the trace until they have said enough.
        for (int i = 0; i < 600 && !pfnMore(run); ++i) {
            Sleep(50);
            if (i % 10 == 9) {
                std::set<DWORD> pids;
                for (const auto& record : run.others)
                    pids.insert(record.first);
                for (DWORD dwOther : pids)
                    guidriver::CancelDialogsOf(dwOther);
            }
            while (reader.Read(&record) == 0)
                if (record.u4ProcessId != run.dwPid)
                    run.others.push_back({record.u4ProcessId, record.szMessage});
        }
    }
    reader.Close();
    return run;
}

std::string Find(const SetupRun& run, const std::string& strStart)
{
    for (const std::string& m : run.messages)
        if (m.compare(0, strStart.size(), strStart) == 0)
            return m.substr(strStart.size());
    return "<none>";
}

TEST(SetupRun, UnpacksLoadsTheSystemLanguageAndCleansUp)
{
    int32_t nLanguage = -1;
    ASSERT_EQ(GetSystemLanguageId(&nLanguage), 0u);
    // The build says which language each run's LANG must give.
    char szExpected[8] = {0};
    if (GetEnvironmentVariableA("VANTOR_EXPECT_LANGUAGE", szExpected, sizeof(szExpected))) {
        ASSERT_EQ(nLanguage, atoi(szExpected));
    }
    const char* pszFile = nLanguage == 0 ? "InstallConfig_CN.ini" : nLanguage == 2 ? "InstallConfig_TC.ini"
                                                                                : "InstallConfig_EN.ini";
    SetupRun run = RunSetup(L"");
    ASSERT_FALSE(run.messages.empty()) << "no trace records from Setup.exe";
    EXPECT_EQ(run.dwExitCode, 1602u) << "the language dialog was cancelled";

    EXPECT_EQ(Find(run, "CVantorApp::InitInstance()->Installation mode: "), "1.");
    EXPECT_EQ(Find(run, "Set language, id = "), std::to_string(nLanguage));
    std::string strConfigFile = Find(run, "CPackageParser::GetInstallCfgFile()->Config file: ");
    EXPECT_NE(strConfigFile.find(std::string("\\PackageFiles\\") + pszFile), std::string::npos) << strConfigFile;
    // The product code comes from the language file, so it proves the file was read.
    EXPECT_NE(Find(run, "CVantorApp::CreateInstanceGuard()->Guard: ").find("{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}"),
              std::string::npos);

    // The working directory named in the trace is gone.
    std::string strDir = Find(run, "CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed, "
                                   "_szExtractTargetDir = ");
    ASSERT_NE(strDir, "<none>");
    strDir = strDir.substr(0, strDir.find(", LastError"));
    EXPECT_NE(strDir.find("OvManagerPackage_"), std::string::npos) << strDir;
    EXPECT_EQ(GetFileAttributesA(strDir.c_str()), INVALID_FILE_ATTRIBUTES) << strDir << " was left behind";
    // Elevated, it unpacked where only administrators can rename or delete.
    std::wstring strArea = workarea::ProtectedArea() + L"\\";
    EXPECT_EQ(_wcsnicmp(std::wstring(strDir.begin(), strDir.end()).c_str(), strArea.c_str(), strArea.size()), 0)
        << strDir;
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::UserTemp()));
}

// Regression: a run killed while its dialog waited left its working directory, with the
// whole package in it, for good. The next run sweeps it away.
TEST(SetupRun, NextRunSweepsWhatAKilledRunLeft)
{
    const std::vector<std::wstring> before = workarea::OursIn(workarea::ProtectedArea());
    std::wstring strCommand = std::wstring(L"\"") + VANTOR_SETUP_EXE + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // The language dialog waits for an answer; the package is unpacked by then.
    HWND hDialog = guidriver::WaitForTopWindow(L"#32770", nullptr, 60000, pi.dwProcessId);
    std::vector<std::wstring> left;
    for (const std::wstring& strPath : workarea::OursIn(workarea::ProtectedArea()))
        if (std::find(before.begin(), before.end(), strPath) == before.end())
            left.push_back(strPath);
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_NE(hDialog, nullptr) << "Setup.exe showed no dialog";
    ASSERT_FALSE(left.empty()) << "the killed run had no working directory";
    std::wstring strKilled;
    for (const std::wstring& strPath : left)
        if (GetFileAttributesW((strPath + L"\\CombineFile.combine").c_str()) != INVALID_FILE_ATTRIBUTES &&
            !workarea::IsHeldByALiveRun(strPath))
            strKilled = strPath;
    ASSERT_FALSE(strKilled.empty()) << "none of the " << left.size() << " new working directories is the killed run's";
    std::string strKilledNarrow(strKilled.begin(), strKilled.end());

    SetupRun run = RunSetup(L"");
    EXPECT_EQ(run.dwExitCode, 1602u);
    EXPECT_NE(Find(run, "SweepWorkArea()->Removed the working directory " + strKilledNarrow), "<none>");
    EXPECT_EQ(GetFileAttributesW(strKilled.c_str()), INVALID_FILE_ATTRIBUTES) << strKilledNarrow << " was left";
    // Nothing of ours is left anywhere, save what live runs of other tests hold.
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::ProtectedArea(), true));
    EXPECT_TRUE(workarea::NothingOfOursIn(workarea::UserTemp()));
}

// The other process's records, found by its first message (its mode).
std::vector<std::string> OtherProcess(const SetupRun& run, const std::string& strFirst)
{
    DWORD dwPid = 0;
    std::vector<std::string> messages;
    for (const auto& record : run.others) {
        if (!dwPid && record.second == strFirst)
            dwPid = record.first;
        if (dwPid && record.first == dwPid)
            messages.push_back(record.second);
    }
    return messages;
}

const char kCopyMode[] = "CVantorApp::InitInstance()->Installation mode: 3.";

bool CopyHasEnded(const SetupRun& run)
{
    for (const std::string& m : OtherProcess(run, kCopyMode))
        if (m.find("CVantorApp::SelfDelete()->") == 0 || m.find("Quit CVantorApp::SelfDelete()") == 0)
            return true;
    return false;
}

// The installed uninstaller does not uninstall in place: it starts a copy of itself
// from the temporary directory with /UNINSTALL, and that copy deletes its own file,
// without leaving its deletion to the restart (which tools would read as a restart
// pending).
TEST(SetupRun, InstalledUninstallerStartsATemporaryCopyThatDeletesItself)
{
    const std::vector<CPendingRenames::Op> pendingBefore = CPendingRenames::Read();
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring strFolder = std::wstring(szTemp) + L"vantor-uninstaller-test";
    CreateDirectoryW(strFolder.c_str(), nullptr);
    std::wstring strUninstaller = strFolder + L"\\Uninstall.exe";
    ASSERT_TRUE(CopyFileW(VANTOR_SETUP_EXE, strUninstaller.c_str(), FALSE));

    SetupRun run = RunSetup(L"", strUninstaller, &CopyHasEnded);
    DeleteFileW(strUninstaller.c_str());
    RemoveDirectoryW(strFolder.c_str());

    EXPECT_EQ(Find(run, "CVantorApp::InitInstance()->Installation mode: "), "2.");
    std::string strCopy = Find(run, "CVantorApp::RunUninstallationCopy()->szCopyPath = ");
    EXPECT_NE(strCopy.find("\\Uinstallation_0000"), std::string::npos) << strCopy;
    // The copy runs elevated: it is made where only administrators can rename or delete.
    std::wstring strArea = workarea::ProtectedArea() + L"\\";
    EXPECT_EQ(_wcsnicmp(std::wstring(strCopy.begin(), strCopy.end()).c_str(), strArea.c_str(), strArea.size()), 0)
        << strCopy;
    EXPECT_EQ(Find(run, "CVantorApp::RunUninstallationCopy()->Run "), "Ok!");
    EXPECT_EQ(Find(run, "Set language, id = "), "<none>") << "mode 2 unpacks nothing";

    std::vector<std::string> copy = OtherProcess(run, kCopyMode);
    ASSERT_FALSE(copy.empty()) << "the copy did not start in mode 3";
    bool bUnpacked = false, bSelfDelete = false;
    for (const std::string& m : copy) {
        bUnpacked |= m.find("Set language, id = ") == 0;
        bSelfDelete |= m.find("CVantorApp::SelfDelete()->") == 0 && m.find(" /c for /l ") != std::string::npos;
    }
    EXPECT_TRUE(bUnpacked);
    EXPECT_TRUE(bSelfDelete) << "no self-deleting shell was started";

    // The shell deletes the copy once it has ended.
    std::wstring strCopyWide(strCopy.begin(), strCopy.end());
    bool bGone = false;
    for (int i = 0; i < 100 && !bGone; ++i) {
        bGone = GetFileAttributesW(strCopyWide.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (!bGone)
            Sleep(100);
    }
    EXPECT_TRUE(bGone) << strCopy << " is still there";
    DeleteFileW(strCopyWide.c_str());
    const std::vector<std::wstring> scheduled = CPendingRenames::NewDeletions(pendingBefore);
    for (const std::wstring& strPath : scheduled)
        ADD_FAILURE() << "left to the restart: " << std::string(strPath.begin(), strPath.end());
    CPendingRenames::Write(pendingBefore);
}

std::vector<std::wstring> CopiesIn(const std::wstring& strFolder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\Uinstallation_*.exe").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(strFolder + L"\\" + fd.cFileName);
    while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return names;
}

// The copy of an elevated run is made in the Windows directory's Temp whatever the
// temporary folder is: one that does not exist (and has no long form either) once made
// the copy a bare name, placed in whatever folder was current.
TEST(SetupRun, CopyGoesToTheProtectedAreaWhateverTheTemporaryFolder)
{
    wchar_t szCurrent[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, szCurrent);
    const std::wstring strArea = workarea::ProtectedArea();
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring strFolder = std::wstring(szTemp) + L"vantor-uninstaller-notemp";
    CreateDirectoryW(strFolder.c_str(), nullptr);
    std::wstring strUninstaller = strFolder + L"\\Uninstall.exe";
    ASSERT_TRUE(CopyFileW(VANTOR_SETUP_EXE, strUninstaller.c_str(), FALSE));

    wchar_t szOldTmp[MAX_PATH] = {0}, szOldTemp[MAX_PATH] = {0};
    GetEnvironmentVariableW(L"TMP", szOldTmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", szOldTemp, MAX_PATH);
    std::wstring strMissing = strFolder + L"\\missing";
    SetEnvironmentVariableW(L"TMP", strMissing.c_str());
    SetEnvironmentVariableW(L"TEMP", strMissing.c_str());
    SetupRun run = RunSetup(L"", strUninstaller, &CopyHasEnded);
    SetEnvironmentVariableW(L"TMP", szOldTmp[0] ? szOldTmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", szOldTemp[0] ? szOldTemp : nullptr);
    DeleteFileW(strUninstaller.c_str());
    RemoveDirectoryW(strFolder.c_str());

    std::vector<std::wstring> stray = CopiesIn(szCurrent);
    for (const std::wstring& strStray : stray)
        DeleteFileW(strStray.c_str());
    EXPECT_TRUE(stray.empty()) << "a copy was made in the current folder";
    EXPECT_EQ(Find(run, "CVantorApp::RunUninstallationCopy()->Run "), "Ok!");
    EXPECT_EQ(Find(run, "CVantorApp::RunUninstallationCopy()->TEMP Failed"), "<none>");
    EXPECT_EQ(Find(run, "CVantorApp::RunUninstallationCopy()->windir Failed"), "<none>");
    std::string strCopy = Find(run, "CVantorApp::RunUninstallationCopy()->szCopyPath = ");
    std::wstring strCopyWide(strCopy.begin(), strCopy.end());
    EXPECT_EQ(_wcsnicmp(strCopyWide.c_str(), (strArea + L"\\").c_str(), strArea.size() + 1), 0) << strCopy;
    EXPECT_FALSE(OtherProcess(run, kCopyMode).empty()) << "the copy did not start in mode 3";

    // The copy deletes itself once it has ended.
    bool bGone = false;
    for (int i = 0; i < 100 && !bGone; ++i) {
        bGone = GetFileAttributesW(strCopyWide.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (!bGone)
            Sleep(100);
    }
    EXPECT_TRUE(bGone) << strCopy << " is still there";
}

}  // namespace
