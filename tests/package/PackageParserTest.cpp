/*
 * Tests for CPackageParser in two groups. ExtractFileTest builds a package image in memory with
 * PackageImage, writes it into a temporary folder, and loads its file list once per test. Each
 * case then extracts an entry over a prepared destination and checks the resulting bytes, the
 * placed and reboot flags, and any leftover ".ovf" files. InitializeTest copies a fixture DLL,
 * embeds package bytes as a resource, loads the copy as a data file and gives it to a parser. Its
 * cases check where Initialize unpacks, what it writes and logs, its failure cases, which handles
 * it holds, and its path-length and directory-uniqueness rules.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "package/PackageParser.h"
#include "util/Utils.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PendingRenames.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/common/WorkAreaProbe.h"
#include "tests/package/PackageImage.h"

namespace {

// Casts each wide character to char, keeping only its low byte; used only to label names and paths
// in assertion messages.
std::string Narrow(const std::wstring& str)
{
    return std::string(str.begin(), str.end());
}

// Returns the test executable's folder with its trailing backslash, since substr keeps everything
// up to and including the last one; fixtures are read from there by appending a bare file name.
std::wstring FixtureDir()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring strPath = szPath;
    // If GetModuleFileNameW fails the buffer stays empty, rfind gives npos, npos + 1 wraps to 0,
    // and the result is an empty string.
    return strPath.substr(0, strPath.rfind(L'\\') + 1);
}

// Names in a folder that match a pattern such as "*.ovf".
std::vector<std::wstring> Find(const std::wstring& strDir, const wchar_t* pszPattern)
{
    // Collects bare file names (cFileName), not full paths, in the order the system enumerates
    // them; a missing folder or no match gives an empty vector.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((strDir + L"\\" + pszPattern).c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return names;
}

// ---- ExtractFile ----

class ExtractFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The four library fixtures supply the versioned payloads that VersionRule writes over
        // each other.
        _v1 = ReadBytes(FixtureDir() + L"verlib_1.dll");
        _v2 = ReadBytes(FixtureDir() + L"verlib_2.dll");
        _v2b = ReadBytes(FixtureDir() + L"verlib_2b.dll");
        _none = ReadBytes(FixtureDir() + L"verlib_none.dll");
        ASSERT_FALSE(_v1.empty());
        // The equal-version cases can tell a kept file from a replaced one only by its bytes, so
        // these two must differ.
        ASSERT_NE(_v2, _v2b);
        // Every entry sits under "\bin". "app.Dll" and "lib.dll.bak" carry library bytes under
        // names that test how the extension is matched.
        PkgNode root = PkgNode::Dir("", {PkgNode::Dir("bin", {
                                              PkgNode::File("a.txt", "new text"),
                                              PkgNode::File("v1.dll", _v1),
                                              PkgNode::File("v2.dll", _v2),
                                              PkgNode::File("none.dll", _none),
                                              PkgNode::File("app.Dll", _v1),
                                              PkgNode::File("lib.dll.bak", _v1),
                                              PkgNode::File("app.exe", "new program"),
                                          })});
        std::wstring strPackage = _dir / L"CombineFile.combine";
        ASSERT_TRUE(WriteBytes(strPackage, PackageImage(root).bytes));
        // Every test in this fixture extracts from this one loaded list, so a failure here stops
        // the test before any extraction.
        ASSERT_TRUE(_parser.GetPackage().LoadFileList(strPackage.c_str()));
    }

    // A destination folder of its own for each case.
    std::wstring Folder(const wchar_t* pszName)
    {
        // The CreateDirectoryW result is ignored, so an existing folder is reused. A folder per
        // case keeps each ".ovf" search limited to that case's own files.
        std::wstring strDir = _dir / pszName;
        CreateDirectoryW(strDir.c_str(), nullptr);
        return strDir;
    }

    CTempDir _dir;
    CPackageParser _parser;
    std::string _v1, _v2, _v2b, _none;
};

TEST_F(ExtractFileTest, NewDestinationIsCreatedWithItsFolders)
{
    // Neither "new" nor "deeper" exists yet, so the call has to create both folders before it can
    // write the file.
    std::wstring strDest = _dir / L"new\\deeper\\a.txt";
    int32_t bReboot = 0;
    bool bPlaced = false;
    EXPECT_TRUE(_parser.ExtractFile(L"\\bin\\a.txt", strDest.c_str(), 0, &bReboot, &bPlaced));
    EXPECT_EQ(ReadBytes(strDest), "new text");
    EXPECT_TRUE(bPlaced);
    EXPECT_EQ(bReboot, 0);
    // No temporary ".ovf" file may remain beside the new file once it is in place.
    EXPECT_TRUE(Find(_dir / L"new\\deeper", L"*.ovf").empty());
}

TEST_F(ExtractFileTest, TextFileIsReplacedAndTheOldOneDeleted)
{
    std::wstring strDir = Folder(L"text");
    ASSERT_TRUE(WriteBytes(strDir + L"\\a.txt", "old text"));
    // A parking name left by an earlier run stays untouched.
    ASSERT_TRUE(WriteBytes(strDir + L"\\ToDelete_1.ovf", "earlier run"));
    int32_t bReboot = 0;
    EXPECT_TRUE(_parser.ExtractFile(L"\\bin\\a.txt", (strDir + L"\\a.txt").c_str(), 0, &bReboot));
    EXPECT_EQ(ReadBytes(strDir + L"\\a.txt"), "new text");
    EXPECT_EQ(ReadBytes(strDir + L"\\ToDelete_1.ovf"), "earlier run");
    EXPECT_EQ(Find(strDir, L"*.ovf"), std::vector<std::wstring>{L"ToDelete_1.ovf"});
    EXPECT_EQ(bReboot, 0);
}

TEST_F(ExtractFileTest, ReadOnlyDestinationIsReplaced)
{
    std::wstring strDest = Folder(L"ro") + L"\\a.txt";
    ASSERT_TRUE(WriteBytes(strDest, "old text"));
    SetFileAttributesW(strDest.c_str(), FILE_ATTRIBUTE_READONLY);
    // A null reboot pointer is accepted, as the missing-entry case also shows.
    EXPECT_TRUE(_parser.ExtractFile(L"\\bin\\a.txt", strDest.c_str(), 0, nullptr));
    EXPECT_EQ(ReadBytes(strDest), "new text");
}

TEST_F(ExtractFileTest, VersionRule)
{
    // Each case pairs the entry's bytes with the installed bytes. bEqualNoCopy goes to ExtractFile
    // as its third argument, and bKept is the expected outcome. The pointers refer to fixture
    // members, which SetUp has filled by the time this array is built.
    struct Case {
        const char* what;
        const wchar_t* pszEntry;
        const std::string* pNew;
        const std::string* pInstalled;
        int32_t bEqualNoCopy;
        bool bKept;
    } cases[] = {
        {"older library over a newer one stays out", L"\\bin\\v1.dll", &_v1,
         &_v2, 0, true},
        {"newer library replaces an older one", L"\\bin\\v2.dll", &_v2, &_v1, 0,
         false},
        {"equal version with the switch keeps the installed file", L"\\bin\\v2.dll", &_v2,
         &_v2b, 1, true},
        {"equal version without the switch replaces", L"\\bin\\v2.dll", &_v2,
         &_v2b, 0, false},
        {"no version on either side replaces", L"\\bin\\none.dll", &_none,
         &_none, 1, false},
        {"installed file without a version is replaced", L"\\bin\\v2.dll", &_v2,
         &_none, 1, false},
        {"app.Dll counts as a library", L"\\bin\\app.Dll", &_v1, &_v2, 0, true},
        {"lib.dll.bak is not a library", L"\\bin\\lib.dll.bak", &_v1, &_v2, 0,
         false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders are named "ver0", "ver1" and so on. Each case gets its own folder, so its ".ovf"
        // check cannot see another case's leftovers.
        std::wstring strDir = Folder((L"ver" + std::to_wstring(i++)).c_str());
        // The destination is always "target.bin". The rule is therefore chosen by the entry's
        // name: the "app.Dll" and "lib.dll.bak" cases carry the same bytes over the same installed
        // file, yet the first is kept and the second replaced.
        std::wstring strDest = strDir + L"\\target.bin";
        const std::string& installed = *c.pInstalled;
        ASSERT_TRUE(WriteBytes(strDest, installed));
        int32_t bReboot = 0;
        // It starts as the opposite of the expected result (bKept true means bPlaced must end
        // false), so a call that never writes it fails the check.
        bool bPlaced = c.bKept;  // the call must set it either way
        EXPECT_TRUE(_parser.ExtractFile(c.pszEntry, strDest.c_str(), c.bEqualNoCopy, &bReboot, &bPlaced));
        // In the first case, v1.dll holds _v1 and _v2 is installed, so _v2 stays and bPlaced must
        // end false.
        EXPECT_EQ(ReadBytes(strDest), c.bKept ? installed : *c.pNew);
        EXPECT_EQ(bPlaced, !c.bKept) << "the caller is told whether the entry took the destination";
        EXPECT_TRUE(Find(strDir, L"*.ovf").empty()) << "a temporary or parked file was left";
        EXPECT_EQ(bReboot, 0);
    }
}

TEST_F(ExtractFileTest, MissingEntryFailsAndLeavesTheDestination)
{
    CLogCapture log;
    std::wstring strDest = Folder(L"missing") + L"\\a.txt";
    ASSERT_TRUE(WriteBytes(strDest, "old text"));
    // A name that is not in the list must fail without opening or renaming the destination.
    EXPECT_FALSE(_parser.ExtractFile(L"\\bin\\nothing.txt", strDest.c_str(), 0, nullptr));
    EXPECT_EQ(ReadBytes(strDest), "old text");
    // The text is matched exactly as the parser writes it.
    EXPECT_TRUE(log.Contains("CPackageParser::ExtractFile()->Faile to extract file, last error: "));
}

TEST_F(ExtractFileTest, RunningProgramIsParkedAndDeletedAtRestart)
{
    std::wstring strDir = Folder(L"running");
    std::wstring strDest = strDir + L"\\app.exe";
    // A copy of the sleeper fixture is run from the destination folder, so the file to be replaced
    // belongs to a running process.
    ASSERT_TRUE(CopyFileW((FixtureDir() + L"package_sleeper.exe").c_str(), strDest.c_str(), FALSE));
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    std::wstring strCommand = L"\"" + strDest + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    // The pause gives the process time to start and lock its image; the next assertion confirms
    // that the file cannot be deleted.
    Sleep(500);
    ASSERT_FALSE(DeleteFileW(strDest.c_str())) << "a running program should not be deletable";
    // The destination is on the Windows drive, so the parked file goes to Windows\TEMP.
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    std::wstring strWinTemp = std::wstring(szWindows) + L"\\TEMP";
    // Parking names already present are listed first, so that the one added by this call can be
    // found afterwards.
    std::vector<std::wstring> movedBefore = Find(strWinTemp, L"_@*.tmp");

    int32_t bReboot = 0;
    EXPECT_TRUE(_parser.ExtractFile(L"\\bin\\app.exe", strDest.c_str(), 0, &bReboot));
    EXPECT_EQ(ReadBytes(strDest), "new program");
    // Replacing a file that is in use must report that a restart is needed.
    EXPECT_EQ(bReboot, 1);

    // The old program now sits under a new "_@" name, scheduled for deletion at restart.
    std::wstring strParked;
    // If more than one new "_@" name appears, the last one enumerated is the one checked.
    for (const std::wstring& strName : Find(strWinTemp, L"_@*.tmp"))
        if (std::find(movedBefore.begin(), movedBefore.end(), strName) == movedBefore.end())
            strParked = strWinTemp + L"\\" + strName;
    ASSERT_FALSE(strParked.empty()) << "the parked program was not moved to Windows\\TEMP";
    std::vector<std::wstring> pending = CPendingRenames::Paths();
    bool bScheduled = false;
    for (const std::wstring& e : pending)
        bScheduled |= _wcsicmp(e.c_str(), (L"\\??\\" + strParked).c_str()) == 0;
    EXPECT_TRUE(bScheduled) << "no deletion at restart for the parked program among " << pending.size()
                            << " pending entries";

    // The sleeper is stopped and waited for, up to five seconds, so its handles are closed and the
    // folder can be removed.
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ExtractFileTest, FileHeldOpenWithoutDeleteSharingStaysAsItWas)
{
    CLogCapture log;
    std::wstring strDir = Folder(L"held");
    std::wstring strDest = strDir + L"\\a.txt";
    ASSERT_TRUE(WriteBytes(strDest, "old text"));
    // Sharing is read only, without delete sharing, so the rename that ExtractFile needs is
    // refused while this handle is open.
    HANDLE hFile = CreateFileW(strDest.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    int32_t bReboot = 0;
    EXPECT_FALSE(_parser.ExtractFile(L"\\bin\\a.txt", strDest.c_str(), 0, &bReboot));
    // The handle is closed right after the call, before the file is read back and checked.
    CloseHandle(hFile);
    EXPECT_EQ(ReadBytes(strDest), "old text");
    EXPECT_EQ(bReboot, 0);
    EXPECT_TRUE(log.Contains("CPackageParser::ExtractFile()-> _trename failed!!!"));
    // The failed rename must not leave a parked "ToDelete_" copy behind.
    EXPECT_TRUE(Find(strDir, L"ToDelete_*").empty());
}

// ---- Initialize ----

const char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<config name=\"InstallConfig\">\n"
    "\t<global>\n"
    "\t\t<img>\n"
    "\t\t\t<logo src=\"\\PackageFiles\\Res\\Logo.png\" dest=\"$(ExtractDir)\\logo.png\"/>\n"
    "\t\t\t<ico src=\"\\PackageFiles\\Res\\ManagerTool.ico\" dest=\"$(ExtractDir)\\logo.ico\"/>\n"
    "\t\t\t<splash src=\"\\PackageFiles\\Res\\Splash.bmp\" dest=\"$(ExtractDir)\\Splash.bmp\"/>\n"
    "\t\t</img>\n"
    "\t\t<lang>\n"
    "\t\t\t<cn src=\"\\PackageFiles\\InstallConfig_CN.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_CN.ini\"/>\n"
    "\t\t\t<tc src=\"\\PackageFiles\\InstallConfig_TC.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_TC.ini\"/>\n"
    "\t\t\t<en src=\"\\PackageFiles\\InstallConfig_EN.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_EN.ini\"/>\n"
    "\t\t</lang>\n"
    "\t\t<uninstall src=\"\" dest=\"$(ProgramFiles_x86)\\Sample\\Uninstall.exe\"/>\n"
    "\t</global>\n"
    "\t<install>\n"
    "\t\t<files></files>\n"
    "\t</install>\n"
    "</config>\n";

// Each flag left true keeps one file in the package; clearing one removes that file. pszSplash
// sets the splash bytes, so another package can share the layout but not the content.
struct PackageParts {
    bool bConfig = true;
    bool bLogo = true;
    bool bSplash = true;
    bool bTraditional = true;
    const char* pszSplash = "bmp";
};

// Builds "\PackageFiles" with a "Res" subfolder of pictures, the language files and
// InstallConfig.xml, matching the src paths in kConfig. The icon is always present.
std::string MakePackage(const PackageParts& parts)
{
    std::vector<PkgNode> res = {PkgNode::File("ManagerTool.ico", "ico")};
    if (parts.bLogo)
        res.push_back(PkgNode::File("Logo.png", "png"));
    if (parts.bSplash)
        res.push_back(PkgNode::File("Splash.bmp", parts.pszSplash));
    std::vector<PkgNode> files = {PkgNode::Dir("Res", res), PkgNode::File("InstallConfig_CN.ini", "cn"),
                                  PkgNode::File("InstallConfig_EN.ini", "en")};
    if (parts.bTraditional)
        files.push_back(PkgNode::File("InstallConfig_TC.ini", "tc"));
    if (parts.bConfig)
        files.push_back(PkgNode::File("InstallConfig.xml", kConfig));
    return PackageImage(PkgNode::Dir("", {PkgNode::Dir("PackageFiles", files)})).bytes;
}

class InitializeTest : public ::testing::Test {
protected:
    // Each parser removes its extract directory before it is deleted. Modules are freed only after
    // that, since the parsers were given them.
    void TearDown() override
    {
        for (CPackageParser* p : _parsers) {
            p->RemoveExtractDir();
            delete p;
        }
        for (HMODULE h : _modules)
            FreeLibrary(h);
        // If TMP was unset at SetUp the buffer stays empty, and passing nullptr deletes the
        // variable again.
        SetEnvironmentVariableW(L"TMP", _szOldTmp[0] ? _szOldTmp : nullptr);
    }
    void SetUp() override { GetEnvironmentVariableW(L"TMP", _szOldTmp, MAX_PATH); }

    // A parser whose package resource (164 of type 256) holds these bytes; without the
    // resource, a module that lacks it. bUninstaller adds the uninstaller's marker (166).
    CPackageParser* Parser(const std::string& package, bool bWithResource = true, bool bUninstaller = false)
    {
        // The module is named after the count of loaded modules, so each call writes a new file
        // even within one test.
        std::wstring strModule = _dir / (L"res" + std::to_wstring(_modules.size()) + L".dll");
        // The unversioned library fixture serves only as a loadable image to carry the resources.
        EXPECT_TRUE(CopyFileW((FixtureDir() + L"verlib_none.dll").c_str(), strModule.c_str(), FALSE));
        if (bWithResource || bUninstaller) {
            // FALSE keeps the copied file's existing resources and adds these to them.
            HANDLE hUpdate = BeginUpdateResourceW(strModule.c_str(), FALSE);
            EXPECT_NE(hUpdate, nullptr);
            const WORD wLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
            if (bWithResource) {
                EXPECT_TRUE(UpdateResourceW(hUpdate, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(164), wLanguage,
                                            (void*)package.data(), (DWORD)package.size()));
            }
            char szMarker[] = "uninstaller";
            if (bUninstaller) {
                EXPECT_TRUE(UpdateResourceW(hUpdate, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(166), wLanguage,
                                            szMarker, (DWORD)strlen(szMarker)));
            }
            // FALSE commits the update. When neither resource is requested, the file stays an
            // unchanged copy without resource 164.
            EXPECT_TRUE(EndUpdateResourceW(hUpdate, FALSE));
        }
        // Loading as a data file maps the copy for resource lookup without running any of its
        // code.
        HMODULE hModule = LoadLibraryExW(strModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(hModule, nullptr);
        _modules.push_back(hModule);
        // The parser is owned by _parsers and deleted in TearDown, so tests never delete it
        // themselves.
        CPackageParser* pParser = new CPackageParser();
        pParser->SetResourceModule(hModule);
        _parsers.push_back(pParser);
        return pParser;
    }

    // Copies out the parser's extract directory; it is empty when no directory was created, as the
    // path-length test checks.
    static std::wstring ExtractDir(CPackageParser* pParser)
    {
        CStringW strDir;
        pParser->GetExtractDir(strDir);
        return strDir.Str();
    }

    CTempDir _dir;
    std::vector<HMODULE> _modules;
    std::vector<CPackageParser*> _parsers;
    wchar_t _szOldTmp[MAX_PATH] = {0};
};

// An elevated run unpacks below the Windows directory's Temp, where only administrators
// can rename or delete; one that is not elevated below the user's temporary directory.
TEST_F(InitializeTest, UnpacksTheConfigurationPicturesAndLanguageFiles)
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    const struct {
        bool bElevated;
        std::wstring strPrefix;
    } cases[] = {
        {true, workarea::ProtectedArea() + L"\\OvManagerPackage_0000"},
        // "%s\%s\" with a base that ends in a backslash doubles it.
        {false, std::wstring(szTemp) + L"\\OvManagerPackage_0000"},
    };
    // Each case uses a fresh parser, and a fresh log so that counts cover one run only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bElevated ? "elevated" : "not elevated");
        CLogCapture log;
        CPackageParser* pParser = Parser(MakePackage(PackageParts()));
        pParser->SetElevated(c.bElevated);
        ASSERT_TRUE(pParser->Initialize());
        std::wstring strDir = ExtractDir(pParser);
        EXPECT_EQ(strDir.substr(0, c.strPrefix.size()), c.strPrefix);
        // The directory name has four more characters after the "_0000" prefix, then a trailing
        // backslash, hence size plus 5.
        EXPECT_EQ(strDir.size(), c.strPrefix.size() + 5);
        EXPECT_EQ(strDir.back(), L'\\');
        // Beside the package copy, these are the img and lang dest paths of kConfig with
        // $(ExtractDir) replaced by the directory; the uninstall entry, whose src is empty, is not
        // expected.
        for (const wchar_t* pszName : {L"CombineFile.combine", L"InstallConfig.xml", L"logo.png", L"logo.ico",
                                       L"Splash.bmp", L"PackageFiles\\InstallConfig_CN.ini",
                                       L"PackageFiles\\InstallConfig_TC.ini", L"PackageFiles\\InstallConfig_EN.ini"})
            EXPECT_TRUE(FileExists(strDir + pszName)) << Narrow(pszName);
        EXPECT_EQ(ReadBytes(strDir + L"Splash.bmp"), "bmp");
        EXPECT_TRUE(log.Contains("CPackageParser::Initialize()->szTempPath = "));
        EXPECT_TRUE(log.Contains("CPackageParser::Initialize()->szTempPathL = "));
        // The count pins this log line to exactly one for a successful unpacking.
        EXPECT_EQ(log.Count("PathIsDirectory Failed"), 1);
        if (c.bElevated) {
            // An elevated run must put nothing in the user's temporary directory.
            EXPECT_TRUE(workarea::NothingOfOursIn(workarea::UserTemp())) << "an elevated run used the user's TEMP";
        }

        // The end of the run removes the whole working directory, sub-folders included.
        EXPECT_TRUE(pParser->RemoveExtractDir());
        EXPECT_FALSE(FileExists(strDir));
    }
}

// The resource goes to the file in pieces: one of a few MB, not a whole number of
// pieces, arrives byte for byte.
TEST_F(InitializeTest, ResourceOfManyPiecesIsWrittenWhole)
{
    // The resource is 2 MiB plus 12345 bytes, 2109497 in all, so the last piece is partial. The
    // fixed seed gives the same bytes on every run.
    std::string bytes(2 * 1024 * 1024 + 12345, '\0');
    std::mt19937 rng(3);
    for (char& c : bytes)
        c = (char)rng();
    CPackageParser* pParser = Parser(bytes);
    const std::wstring strOut = _dir / L"out.combine";
    // WriteResourceToFile is called directly, without Initialize, so only the copy of the resource
    // is tested.
    ASSERT_TRUE(pParser->WriteResourceToFile(PACKAGE_RESOURCE_ID, strOut.c_str()));
    // EXPECT_TRUE on the comparison avoids printing two megabytes of bytes when the check fails.
    EXPECT_TRUE(ReadBytes(strOut) == bytes);
}

TEST_F(InitializeTest, Failures)
{
    PackageParts noConfig;
    noConfig.bConfig = false;
    PackageParts noSplash;
    noSplash.bSplash = false;

    // Neither resource is added, so the module has no 164 at all.
    EXPECT_FALSE(Parser("", false)->Initialize()) << "no resource 164";

    // A package resource of length 0 fails before anything is written.
    HMODULE hEmpty = LoadLibraryExW((FixtureDir() + L"empty_package.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hEmpty, nullptr);
    _modules.push_back(hEmpty);
    HRSRC hResource = FindResourceW(hEmpty, MAKEINTRESOURCEW(164), MAKEINTRESOURCEW(256));
    ASSERT_NE(hResource, nullptr);
    ASSERT_EQ(SizeofResource(hEmpty, hResource), 0u);
    CPackageParser* pEmpty = new CPackageParser();
    // The parser is added to _parsers and the module to _modules, so TearDown cleans them up like
    // the others.
    _parsers.push_back(pEmpty);
    pEmpty->SetResourceModule(hEmpty);
    EXPECT_FALSE(pEmpty->Initialize()) << "resource 164 of length 0";
    EXPECT_FALSE(FileExists(ExtractDir(pEmpty) + L"CombineFile.combine"));

    CPackageParser* pNoConfig = Parser(MakePackage(noConfig));
    EXPECT_FALSE(pNoConfig->Initialize()) << "no \\PackageFiles\\InstallConfig.xml";
    // The config is looked up only after the package was written to the directory, so the written
    // copy is still there when Initialize fails.
    EXPECT_TRUE(FileExists(ExtractDir(pNoConfig) + L"CombineFile.combine"));

    EXPECT_FALSE(Parser(MakePackage(noSplash))->Initialize()) << "no splash picture";
    // Bytes without the signature that PackageImage appends must be refused.
    EXPECT_FALSE(Parser("not a package at all")->Initialize()) << "no signature";
}

// The uninstaller's package has no splash picture (a removal never shows one); the
// other pictures it still needs.
TEST_F(InitializeTest, UninstallerPackageNeedsNoSplash)
{
    PackageParts noSplash;
    noSplash.bSplash = false;
    // The third argument adds the 166 marker, which relaxes only the splash requirement.
    CPackageParser* pUninstaller = Parser(MakePackage(noSplash), true, true);
    ASSERT_TRUE(pUninstaller->Initialize());
    EXPECT_TRUE(FileExists(ExtractDir(pUninstaller) + L"logo.png"));
    EXPECT_FALSE(FileExists(ExtractDir(pUninstaller) + L"Splash.bmp"));

    PackageParts noLogo;
    noLogo.bLogo = false;
    // With the marker present, a missing logo still fails.
    EXPECT_FALSE(Parser(MakePackage(noLogo), true, true)->Initialize()) << "an uninstaller without its logo";
}

TEST_F(InitializeTest, MissingLanguageFileIsNoFailure)
{
    PackageParts noTraditional;
    noTraditional.bTraditional = false;
    CPackageParser* pParser = Parser(MakePackage(noTraditional));
    // A missing traditional-language file neither fails the run nor leaves a file behind.
    EXPECT_TRUE(pParser->Initialize());
    EXPECT_FALSE(FileExists(ExtractDir(pParser) + L"PackageFiles\\InstallConfig_TC.ini"));
}

// The user's temporary directory is no base for an elevated run, whatever it is; for one
// that is not elevated it is the only base, and unusable it fails the unpacking.
TEST_F(InitializeTest, TemporaryDirectoryServesOnlyARunThatIsNotElevated)
{
    // A file where the temporary directory should be: neither it nor its long form
    // can hold a new directory.
    // (Set after the parsers are made: making their resource modules needs it.)
    CPackageParser* pElevated = Parser(MakePackage(PackageParts()));
    pElevated->SetElevated(true);
    CPackageParser* pNotElevated = Parser(MakePackage(PackageParts()));
    pNotElevated->SetElevated(false);
    std::wstring strBlocker = _dir / L"not-a-folder";
    ASSERT_TRUE(WriteBytes(strBlocker, "x"));
    // TMP now names a file, so the temporary path that the system reports cannot hold a directory.
    SetEnvironmentVariableW(L"TMP", strBlocker.c_str());
    {
        CLogCapture log;
        ASSERT_TRUE(pElevated->Initialize());
        std::wstring strDir = ExtractDir(pElevated);
        std::wstring strArea = workarea::ProtectedArea() + L"\\";
        // The comparison ignores case, since the two paths may be spelled with different letter
        // case.
        EXPECT_EQ(_wcsnicmp(strDir.c_str(), strArea.c_str(), strArea.size()), 0) << Narrow(strDir);
        // The elevated run never tries the temporary directory, so no TEMP failure is logged.
        EXPECT_EQ(log.Count("CPackageParser::Initialize()->TEMP Failed"), 0);
        EXPECT_EQ(log.Count("CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed"), 1);
    }

    CLogCapture log;
    EXPECT_FALSE(pNotElevated->Initialize());
    // A fresh log counts only this run: the short and the long form of TMP each fail once, at the
    // check and at the creation.
    EXPECT_EQ(log.Count("CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed"), 2);
    EXPECT_EQ(log.Count("CPackageParser::CreateTempDirectoryPath()->CreateDirectory_SD Failed"), 2);
    EXPECT_EQ(log.Count("CPackageParser::Initialize()->TEMP Failed, szTempPath = "), 1);
    EXPECT_EQ(log.Count("CPackageParser::Initialize()->Long TEMP Failed, szTempPath = "), 1);
    // After both forms fail, the run that is not elevated gives up without trying the Windows
    // directory.
    EXPECT_EQ(log.Count("CPackageParser::Initialize()->windir Failed"), 0);
}

// The package was reopened by name for every entry, so a same-user program that renamed
// the working directory (or the package) away and planted its own package had its bytes
// deployed by the elevated run. Now the directory and the package are held from their
// creation and every entry is read through the package's one handle.
TEST_F(InitializeTest, PackageCannotBeSwappedBeforeDeployment)
{
    CPackageParser* pParser = Parser(MakePackage(PackageParts()));
    ASSERT_TRUE(pParser->Initialize());
    const std::wstring strDir = ExtractDir(pParser);
    // The trailing backslash is dropped because the directory itself is renamed below.
    const std::wstring strWorkDir = strDir.substr(0, strDir.size() - 1);
    const std::wstring strPackage = strDir + L"CombineFile.combine";
    // The same layout with other bytes, so that the list read at unpacking fits it.
    PackageParts plantedParts;
    plantedParts.pszSplash = "BAD";
    const std::string planted = MakePackage(plantedParts);

    // Every way to the package's name is refused while the run lasts; one that went
    // through would leave the planted package under that name.
    auto plant = [&] {
        CreateDirectoryW(strWorkDir.c_str(), nullptr);
        WriteBytes(strPackage, planted);
    };
    HANDLE hWrite = CreateFileW(strPackage.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    // Opening for writing with full sharing must fail, which means the parser's own handle denies
    // write access.
    EXPECT_EQ(hWrite, INVALID_HANDLE_VALUE) << "the package was opened for writing";
    if (hWrite != INVALID_HANDLE_VALUE) {
        CloseHandle(hWrite);
        plant();
    }
    const struct {
        const char* what;
        std::function<bool()> fnAttack;
    } attacks[] = {
        {"the package was deleted", [&] { return DeleteFileW(strPackage.c_str()) != FALSE; }},
        {"the package was renamed",
         [&] { return MoveFileW(strPackage.c_str(), (strDir + L"old.combine").c_str()) != FALSE; }},
        {"the working directory was renamed",
         [&] { return MoveFileW(strWorkDir.c_str(), (_dir / L"away").c_str()) != FALSE; }},
    };
    for (const auto& attack : attacks) {
        const bool bDone = attack.fnAttack();
        // The error is read at once, before the EXPECT macros run.
        const DWORD dwError = GetLastError();
        EXPECT_FALSE(bDone) << attack.what;
        if (bDone) {
            plant();
        } else {
            // A refused operation must fail because of sharing, not because the name is missing.
            EXPECT_EQ(dwError, (DWORD)ERROR_SHARING_VIOLATION) << attack.what;
        }
    }

    // What the deployment gets is what was unpacked.
    const std::wstring strOut = _dir / L"deployed\\Splash.bmp";
    // ExtractEntry is called while a CExtractRun over the same package object is alive.
    CExtractRun run(pParser->GetPackage());
    EXPECT_TRUE(pParser->GetPackage().ExtractEntry(L"\\PackageFiles\\Res\\Splash.bmp", strOut.c_str()));
    // "bmp" rather than "BAD" shows that the bytes came from the package unpacked by Initialize.
    EXPECT_EQ(ReadBytes(strOut), "bmp");
}

// Regression: the clean-up removed whatever had the working directory's name by then.
// A directory put under that name after the run's own went away is left alone.
TEST_F(InitializeTest, CleanUpLeavesADirectoryPutInThePlaceOfTheWorkingDirectory)
{
    CPackageParser* pParser = Parser(MakePackage(PackageParts()));
    ASSERT_TRUE(pParser->Initialize());
    const std::wstring strDir = ExtractDir(pParser);
    const std::wstring strWorkDir = strDir.substr(0, strDir.size() - 1);
    const std::wstring strAway = _dir / L"moved-away";
    // Held while the run lasts, so the move itself is refused; had it gone through, the
    // impostor put in its place must still be left alone.
    const bool bMoved = MoveFileW(strWorkDir.c_str(), strAway.c_str()) != FALSE;
    if (bMoved) {
        // Only if the move went through: a new directory with a file of its own takes the old
        // name.
        ASSERT_TRUE(CreateDirectoryW(strWorkDir.c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(strDir + L"keep.txt", "not the run's"));
    }
    EXPECT_FALSE(bMoved) << "the working directory could be renamed while the run lasts";
    EXPECT_TRUE(pParser->RemoveExtractDir());
    if (bMoved) {
        EXPECT_EQ(ReadBytes(strDir + L"keep.txt"), "not the run's") << "the clean-up removed the impostor";
        // The test removes both trees itself, since RemoveExtractDir must not touch the new
        // directory.
        CTempDir::RemoveTree(strWorkDir);
        CTempDir::RemoveTree(strAway);
    } else {
        // In the normal case, cleanup removes the whole working directory.
        EXPECT_FALSE(FileExists(strWorkDir));
    }
}

// A path that would not fit was cut at 260 characters, which could name the base itself
// (the package then landed directly in the temporary directory): it is refused.
TEST_F(InitializeTest, WorkingDirectoryPathThatWouldBeCutIsRefused)
{
    // The name has 25 characters. The created path is base, backslash, name, backslash: a
    // 232-character base gives 259 characters, which fits in MAX_PATH with the terminator.
    const std::wstring strName = L"OvManagerPackage_00001234";
    // The three bases are 233, 238 and 258 characters long; each would give a path of 260
    // characters or more.
    for (size_t nBase : {MAX_PATH - strName.size() - 2, MAX_PATH - strName.size() + 3, (size_t)MAX_PATH - 2}) {
        std::wstring strBase = _dir.Path() + L"\\";
        // The base is _dir, a backslash, and 'b' characters padded up to nBase characters in
        // total.
        strBase += std::wstring(nBase - strBase.size(), L'b');
        CPackageParser parser;
        CLogCapture log;
        SetLastError(0);
        EXPECT_FALSE(parser.CreateTempDirectoryPath(strName.c_str(), strBase.c_str())) << nBase;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE) << nBase;
        EXPECT_TRUE(log.Contains("is too long; refused.")) << nBase;
        // A refused path must leave the parser's extract directory empty.
        EXPECT_TRUE(ExtractDir(&parser).empty()) << nBase;
    }
    // One character shorter fits (the system may still refuse so long a directory).
    std::wstring strBase = _dir.Path() + L"\\";
    strBase += std::wstring(MAX_PATH - strName.size() - 3 - strBase.size(), L'b');
    CPackageParser parser;
    CLogCapture log;
    // The result is ignored, since only the refusal message and the stored path length are
    // checked.
    parser.CreateTempDirectoryPath(strName.c_str(), strBase.c_str());
    EXPECT_FALSE(log.Contains("is too long; refused."));
    // 232 + 1 + 25 + 1 = 259 characters.
    EXPECT_EQ(ExtractDir(&parser).size(), (size_t)MAX_PATH - 1);
}

// The name was seeded by the second and an existing directory was accepted, so two
// runs started in one second shared a directory and the first one's clean-up removed
// the second one's package.
TEST_F(InitializeTest, EveryRunMakesADirectoryOfItsOwn)
{
    std::string package = MakePackage(PackageParts());
    CPackageParser* pFirst = Parser(package);
    CPackageParser* pSecond = Parser(package);
    // Both runs unpack one after the other, well within one second.
    ASSERT_TRUE(pFirst->Initialize());
    ASSERT_TRUE(pSecond->Initialize());
    std::wstring strSecond = ExtractDir(pSecond);
    EXPECT_NE(ExtractDir(pFirst), strSecond);
    // Removing the first run's directory must leave the second run's files in place.
    EXPECT_TRUE(pFirst->RemoveExtractDir());
    EXPECT_TRUE(FileExists(strSecond + L"CombineFile.combine"));
    EXPECT_TRUE(FileExists(strSecond + L"InstallConfig.xml"));
}

// A directory that someone made beforehand is never taken over.
TEST_F(InitializeTest, AnExistingDirectoryIsRefused)
{
    std::wstring strPlanted = _dir / L"OvManagerPackage_00001234";
    ASSERT_TRUE(CreateDirectoryW(strPlanted.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(strPlanted + L"\\CombineFile.combine", "planted"));
    CPackageParser parser;
    CLogCapture log;
    SetLastError(0);
    // The name is used as given, so the planted directory has exactly the path the call would
    // create; the call must refuse it.
    EXPECT_FALSE(parser.CreateTempDirectoryPath(L"OvManagerPackage_00001234", _dir.Path().c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(log.Contains("exists already."));
    // The refusal must leave the existing contents unchanged.
    EXPECT_EQ(ReadBytes(strPlanted + L"\\CombineFile.combine"), "planted");

    EXPECT_TRUE(parser.CreateTempDirectoryPath(L"OvManagerPackage_00005678", _dir.Path().c_str()));
    // A name that is not taken is created directly under the base.
    EXPECT_TRUE(IsDirectory((_dir / L"OvManagerPackage_00005678").c_str()));
}

TEST(PackageParserState, LanguageAndSingleObject)
{
    // GetLanguage returns false and leaves its argument unchanged until GetInstallCfgFile has set
    // a language.
    CPackageParser parser;
    int32_t nId = 7;
    EXPECT_FALSE(parser.GetLanguage(nId));
    EXPECT_EQ(nId, 7);
    EXPECT_TRUE(parser.GetInstallCfgFile(2));
    EXPECT_TRUE(parser.GetLanguage(nId));
    EXPECT_EQ(nId, 2);
    // Setting 0 succeeds but clears the language, so GetLanguage returns false again and leaves
    // nId at 7.
    EXPECT_TRUE(parser.GetInstallCfgFile(0));
    nId = 7;
    EXPECT_FALSE(parser.GetLanguage(nId));
    EXPECT_EQ(nId, 7);
    // Two calls return the same pointer, so all callers share one parser.
    EXPECT_EQ(GetPackageParser(), GetPackageParser());
}

}  // namespace
