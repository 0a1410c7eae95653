// The work area: which names are ours, the removal of a working directory that checks
// it is the one it means, and the start-up sweep of what killed runs left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/common/LogCapture.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "util/WorkArea.h"

namespace {

TEST(WorkAreaNames, OnlyOurExactNamesCount)
{
    const struct {
        const wchar_t* pszName;
        bool bWorkingDirectory;
        bool bCopy;
    } cases[] = {
        {L"OvManagerPackage_00001A2B", true, false},
        {L"ovmanagerpackage_0000abcd", true, false},
        {L"OvManagerPackage_notahex0", false, false},
        {L"OvManagerPackage_1A2B", false, false},
        {L"OvManagerPackage_00001A2B0", false, false},
        {L"OvManagerPackage_00001A2B.exe", false, false},
        {L"XvManagerPackage_00001A2B", false, false},
        {L"Uinstallation_00001A2B.exe", false, true},
        {L"UINSTALLATION_00001a2b.EXE", false, true},
        {L"Uinstallation_1234.exe", false, false},
        {L"Uinstallation_0000GGGG.exe", false, false},
        {L"Uinstallation_00001A2B.exe.bak", false, false},
        {L"Uinstallation_00001A2B.dll", false, false},
        // The right length, eight digits and ".exe", but another prefix.
        {L"ProductSetup__20240101.exe", false, false},
        {L"Uinstallatio_X00001A2B.exe", false, false},
        {L"", false, false},
    };
    for (const auto& c : cases) {
        std::string strName(c.pszName, c.pszName + wcslen(c.pszName));
        EXPECT_EQ(IsWorkingDirectoryName(c.pszName), c.bWorkingDirectory) << strName;
        EXPECT_EQ(IsUninstallerCopyName(c.pszName), c.bCopy) << strName;
    }
    EXPECT_FALSE(IsWorkingDirectoryName(nullptr));
    EXPECT_FALSE(IsUninstallerCopyName(nullptr));
}

FileIdentity IdentityOf(const std::wstring& strPath)
{
    FileIdentity identity;
    HANDLE h = OpenDirectoryItself(strPath.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    bool bNotPlain = true;
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(ReadIdentity(h, identity, bNotPlain));
        EXPECT_FALSE(bNotPlain);
        CloseHandle(h);
    }
    return identity;
}

// A working directory with a file and a sub-folder with a file.
void MakeWorkingDirectory(const std::wstring& strDir)
{
    ASSERT_TRUE(CreateDirectoryW(strDir.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strDir + L"\\CombineFile.combine", "package"));
    ASSERT_TRUE(CreateDirectoryW((strDir + L"\\PackageFiles").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strDir + L"\\PackageFiles\\InstallConfig_EN.ini", "en"));
    ASSERT_TRUE(CreateDirectoryW((strDir + L"\\PackageFiles\\Deeper").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strDir + L"\\PackageFiles\\Deeper\\read-only.txt", "ro"));
    ASSERT_TRUE(SetFileAttributesW((strDir + L"\\PackageFiles\\Deeper\\read-only.txt").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
}

// The directory a run created was renamed away and another put under its name: the
// removal leaves the impostor and its file alone, and removes the right one by identity.
TEST(RemoveWorkingDirectory, OnlyTheDirectoryWithTheRememberedIdentityGoes)
{
    CTempDir area;
    const std::wstring strDir = area / L"OvManagerPackage_00001A2B";
    MakeWorkingDirectory(strDir);
    FileIdentity created = IdentityOf(strDir);
    ASSERT_TRUE(created.bKnown);

    const std::wstring strAway = area / L"moved-away";
    ASSERT_TRUE(MoveFileW(strDir.c_str(), strAway.c_str()));
    ASSERT_TRUE(CreateDirectoryW(strDir.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strDir + L"\\keep.txt", "not yours"));

    CLogCapture log;
    EXPECT_EQ(RemoveWorkingDirectory(strDir.c_str(), &created), WorkDirRefused);
    EXPECT_EQ(ReadBytes(strDir + L"\\keep.txt"), "not yours");
    EXPECT_TRUE(log.Contains("is not the directory this run created; nothing removed."));

    // An identity never taken matches nothing either.
    FileIdentity unknown;
    EXPECT_EQ(RemoveWorkingDirectory(strDir.c_str(), &unknown), WorkDirRefused);
    EXPECT_TRUE(FileExists(strDir + L"\\keep.txt"));

    // The moved directory is still the one remembered, wherever it is now.
    EXPECT_EQ(RemoveWorkingDirectory(strAway.c_str(), &created), WorkDirRemoved);
    EXPECT_FALSE(FileExists(strAway));
    EXPECT_EQ(RemoveWorkingDirectory(strAway.c_str(), &created), WorkDirMissing);
}

TEST(RemoveWorkingDirectory, HeldDirectoryAndPlainFileAreLeftAlone)
{
    CTempDir area;
    const std::wstring strDir = area / L"OvManagerPackage_00001A2B";
    MakeWorkingDirectory(strDir);
    // As a live run holds its working directory: no delete sharing.
    HANDLE hHeld = OpenDirectoryItself(strDir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RemoveWorkingDirectory(strDir.c_str(), nullptr), WorkDirHeld);
    EXPECT_EQ(ReadBytes(strDir + L"\\CombineFile.combine"), "package");
    CloseHandle(hHeld);
    EXPECT_EQ(RemoveWorkingDirectory(strDir.c_str(), nullptr), WorkDirRemoved);
    EXPECT_FALSE(FileExists(strDir));

    const std::wstring strFile = area / L"OvManagerPackage_00005678";
    ASSERT_TRUE(WriteBytes(strFile, "a file, not a directory"));
    EXPECT_EQ(RemoveWorkingDirectory(strFile.c_str(), nullptr), WorkDirRefused);
    EXPECT_TRUE(FileExists(strFile));
}

// A file that another process holds without delete sharing cannot go now: it and the
// directory go at the next restart, and everything else goes at once.
TEST(RemoveWorkingDirectory, WhatIsInUseGoesAtTheNextRestart)
{
    CTempDir area;
    const std::wstring strDir = area / L"OvManagerPackage_00001A2B";
    MakeWorkingDirectory(strDir);
    const std::wstring strHeld = strDir + L"\\PackageFiles\\held.bin";
    ASSERT_TRUE(WriteBytes(strHeld, "held"));
    HANDLE hHeld = CreateFileW(strHeld.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    const std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    EXPECT_EQ(RemoveWorkingDirectory(strDir.c_str(), nullptr), WorkDirRemoved);
    CloseHandle(hHeld);
    EXPECT_FALSE(FileExists(strDir + L"\\CombineFile.combine"));
    EXPECT_FALSE(FileExists(strDir + L"\\PackageFiles\\Deeper"));
    EXPECT_TRUE(FileExists(strHeld));
    std::vector<std::wstring> scheduled = CPendingRenames::NewDeletions(before);
    auto isScheduled = [&](const std::wstring& strPath) {
        for (const std::wstring& strDeletion : scheduled)
            if (_wcsicmp(strDeletion.c_str(), strPath.c_str()) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(isScheduled(strHeld));
    EXPECT_TRUE(isScheduled(strDir));
    for (const std::wstring& strPath : {strHeld, strDir + L"\\PackageFiles", strDir})
        CPendingRenames::Forget(strPath);
}

// Killed runs leave their working directories and copies; the sweep takes only those of
// ours that no live run holds, and nothing that merely looks like ours.
TEST(SweepWorkArea, RemovesOnlyWhatDeadRunsOfOursLeft)
{
    CTempDir area;
    const std::wstring strStaleDir = area / L"OvManagerPackage_0000ABCD";
    const std::wstring strStaleCopy = area / L"Uinstallation_00001234.exe";
    const std::wstring strLiveDir = area / L"OvManagerPackage_00005678";
    const std::wstring strCopyBeingMade = area / L"Uinstallation_0000AAAA.exe";
    MakeWorkingDirectory(strStaleDir);
    ASSERT_TRUE(WriteBytes(strStaleCopy, "MZ stale copy"));
    MakeWorkingDirectory(strLiveDir);
    ASSERT_TRUE(WriteBytes(strCopyBeingMade, "MZ copy being made"));

    // Not ours, though close.
    const std::wstring strNotHex = area / L"OvManagerPackage_notahex";
    ASSERT_TRUE(CreateDirectoryW(strNotHex.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strNotHex + L"\\file.txt", "keep"));
    const std::wstring strShortCopy = area / L"Uinstallation_1234.exe";
    ASSERT_TRUE(WriteBytes(strShortCopy, "keep"));
    const std::wstring strOtherPrefix = area / L"ProductSetup__20240101.exe";
    ASSERT_TRUE(WriteBytes(strOtherPrefix, "keep"));
    const std::wstring strFileNamedLikeADir = area / L"OvManagerPackage_00009999";
    ASSERT_TRUE(WriteBytes(strFileNamedLikeADir, "keep"));
    const std::wstring strDirNamedLikeACopy = area / L"Uinstallation_00004321.exe";
    ASSERT_TRUE(CreateDirectoryW(strDirNamedLikeACopy.c_str(), nullptr));

    HANDLE hLive = OpenDirectoryItself(strLiveDir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(hLive, INVALID_HANDLE_VALUE);
    HANDLE hCopy = CreateFileW(strCopyBeingMade.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(hCopy, INVALID_HANDLE_VALUE);

    CLogCapture log;
    EXPECT_EQ(SweepWorkArea(area.Path().c_str()), 2);
    CloseHandle(hLive);
    CloseHandle(hCopy);

    EXPECT_FALSE(FileExists(strStaleDir));
    EXPECT_FALSE(FileExists(strStaleCopy));
    EXPECT_EQ(ReadBytes(strLiveDir + L"\\PackageFiles\\InstallConfig_EN.ini"), "en");
    EXPECT_EQ(ReadBytes(strCopyBeingMade), "MZ copy being made");
    EXPECT_EQ(ReadBytes(strNotHex + L"\\file.txt"), "keep");
    EXPECT_EQ(ReadBytes(strShortCopy), "keep");
    EXPECT_EQ(ReadBytes(strOtherPrefix), "keep");
    EXPECT_EQ(ReadBytes(strFileNamedLikeADir), "keep");
    DWORD dwAttributes = GetFileAttributesW(strDirNamedLikeACopy.c_str());
    EXPECT_TRUE(dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(log.Contains("left by an earlier run."));
    EXPECT_TRUE(log.Contains("belongs to a live run; kept."));

    // Nothing to sweep in a missing area.
    EXPECT_EQ(SweepWorkArea((area / L"missing").c_str()), 0);
}

// A running program cannot be deleted, but it can be moved: the removal moves the
// installed uninstaller, which waits for its copy, into the work area under a copy's
// name, leaving nothing for the restart; once it has ended the sweep takes it.
TEST(ParkInWorkArea, MovesARunningProgramWhereTheSweepTakesIt)
{
    std::wstring strArea;
    ASSERT_TRUE(GetProtectedWorkArea(strArea));
    CTempDir folder;
    const std::wstring strProgram = folder / L"Uninstall.exe";
    wchar_t szSystem[MAX_PATH] = {0};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    ASSERT_TRUE(CopyFileW((std::wstring(szSystem) + L"\\ping.exe").c_str(), strProgram.c_str(), FALSE));
    std::wstring strCommand = L"\"" + strProgram + L"\" -n 60 127.0.0.1";
    STARTUPINFOW si = {sizeof(si)};
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    ASSERT_FALSE(DeleteFileW(strProgram.c_str())) << "a running program was deleted";
    const std::vector<CPendingRenames::Op> before = CPendingRenames::Read();

    const size_t nParkedBefore = ParkedFiles().size();
    EXPECT_TRUE(ParkInWorkArea(strProgram.c_str()));
    EXPECT_FALSE(FileExists(strProgram));
    ASSERT_EQ(ParkedFiles().size(), nParkedBefore + 1);
    const std::wstring strParked = ParkedFiles().back();
    EXPECT_TRUE(FileExists(strParked));
    EXPECT_EQ(_wcsnicmp(strParked.c_str(), (strArea + L"\\").c_str(), strArea.size() + 1), 0);
    EXPECT_TRUE(IsUninstallerCopyName(strParked.c_str() + strArea.size() + 1));
    EXPECT_TRUE(CPendingRenames::NewDeletions(before).empty()) << "something was left to the restart";

    // Still running: the sweep spares it; ended: the sweep takes it.
    SweepWorkArea(strArea.c_str());
    EXPECT_TRUE(FileExists(strParked));
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SweepWorkArea(strArea.c_str());
    EXPECT_FALSE(FileExists(strParked));

    // Nothing to move: nothing parked.
    EXPECT_FALSE(ParkInWorkArea(strProgram.c_str()));
    EXPECT_FALSE(ParkInWorkArea(nullptr));
    EXPECT_EQ(ParkedFiles().size(), nParkedBefore + 1);
}

}  // namespace
