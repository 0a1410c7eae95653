// What installations and removals leave behind: the record of the files an installation
// placed, by which the removal deletes only those, and the temporary files of a run that
// was killed midway. The product is installed with the test package into the
// undeployment tests' folder under Program Files and removed again.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PendingRenames.h"
#include "tests/engine/Engine2Paths.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// The bytes of a record holding the paths, as the installation writes it.
std::string Utf16(const std::wstring& strText)
{
    return std::string(reinterpret_cast<const char*>(strText.data()), strText.size() * sizeof(wchar_t));
}
std::string RecordOf(const std::vector<std::wstring>& paths, const wchar_t* pszTag = L"\xFEFF" L"VantorPlacedFiles 1")
{
    std::wstring strText = std::wstring(pszTag) + L"\r\n";
    for (const std::wstring& strPath : paths)
        strText += strPath + L"\r\n";
    return Utf16(strText);
}

std::vector<std::wstring> SortedNames(std::vector<std::wstring> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

bool Plant(const std::wstring& strPath, const std::string& strBytes = "planted")
{
    for (size_t i = strPath.find(L'\\', 3); i != std::wstring::npos; i = strPath.find(L'\\', i + 1))
        CreateDirectoryW(strPath.substr(0, i).c_str(), nullptr);
    return WriteBytes(strPath, strBytes);
}


class LeftBehindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadTestPackage());
        ASSERT_FALSE(Fixture(L"v1").empty()) << "the version libraries are not beside the test";
        _strVendor = std::wstring(CPackageExecutor(nullptr).GetProgramFilesDir()) + L"Vantor Engine2 Undeploy";
        _strFolder = _strVendor + L"\\Product";
        CTempDir::RemoveTree(_strVendor);
        _pendingBefore = CPendingRenames::Read();
        // The install folder, below Program Files, comes from this language file.
        ASSERT_TRUE(GetUIConfig()->Load((std::wstring(ENGINE2_LANG_DIR) + L"\\UndeployEN.ini").c_str()));
    }
    void TearDown() override
    {
        CTempDir::RemoveTree(_strVendor);
        for (const std::wstring& strPath : CPendingRenames::NewDeletions(_pendingBefore))
            CPendingRenames::Forget(strPath);
    }

    std::wstring In(const std::wstring& strName) const { return _strFolder + L"\\" + strName; }
    std::wstring Record() const { return In(L"Uninstall.dat"); }
    bool Configure(const std::vector<ConfigEntry>& entries)
    {
        return LoadTestConfig(_config, entries, In(L"Uninstall.exe"));
    }
    int32_t Install()
    {
        CPackageExecutor engine(nullptr);
        return engine.DeployFiles();
    }
    int32_t Remove()
    {
        CPackageExecutor engine(nullptr);
        return engine.UndeployFiles();
    }

    CTempDir _config;
    CTempDir _shared;  // stands for a folder other products use too, the system folder say
    std::wstring _strVendor;
    std::wstring _strFolder;
    std::vector<CPendingRenames::Op> _pendingBefore;
};

// A library kept because the installed one was newer (or the same, with the switch) was
// deleted by the removal, although it may belong to another product.
TEST_F(LeftBehindTest, KeptLibrariesStayAtRemovalAndTheProductGoes)
{
    const std::wstring strShared = _shared / L"Shared.dll";
    const struct {
        const char* pszCase;
        std::wstring strKept;      // there before the installation
        const wchar_t* pszBefore;  // the fixture it holds
        std::vector<ConfigEntry> entries;
        std::vector<std::wstring> recorded;
        bool bFolderGone;
    } cases[] = {
        {"a newer library outside the product's folder", strShared, L"v2",
         {{"\\PackageFiles\\a.txt", In(L"a.txt"), ""},
          {"\\PackageFiles\\v1.dll", In(L"Lib\\Own.dll"), ""},
          {"\\PackageFiles\\v1.dll", strShared, ""}},
         {In(L"a.txt"), In(L"Lib\\Own.dll")}, true},
        {"the same version kept by the switch, in the install folder", In(L"Equal.dll"), L"v2b",
         {{"\\PackageFiles\\a.txt", In(L"a.txt"), ""},
          {"\\PackageFiles\\v2.dll", In(L"Equal.dll"), "equalVersionNoCopy=\"true\""}},
         {In(L"a.txt")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CTempDir::RemoveTree(_strVendor);
        ASSERT_TRUE(Plant(c.strKept, Fixture(c.pszBefore)));
        ASSERT_TRUE(Configure(c.entries));
        CLogCapture log;
        ASSERT_EQ(1, Install());
        EXPECT_TRUE(ReadBytes(c.strKept) == Fixture(c.pszBefore)) << "the version rule replaced it";
        EXPECT_EQ(RecordOf(c.recorded), ReadBytes(Record()));

        EXPECT_EQ(1, Remove());
        EXPECT_TRUE(ReadBytes(c.strKept) == Fixture(c.pszBefore)) << "the removal took a file it had not placed";
        EXPECT_EQ(CLogCapture::Levels("CPackageExecutor::UndeployFiles()->" + Narrow(c.strKept) +
                         " was not placed by this product and stays."),
                  std::vector<int>{1});
        for (const std::wstring& strPlaced : c.recorded)
            EXPECT_FALSE(FileExists(strPlaced)) << Narrow(strPlaced);
        EXPECT_FALSE(FileExists(In(L"Uninstall.exe")));
        EXPECT_FALSE(FileExists(Record()));
        if (c.bFolderGone)
            EXPECT_FALSE(FileExists(_strFolder)) << "the install folder stays";
        else
            EXPECT_EQ(std::vector<std::wstring>{L"Equal.dll"}, NamesIn(_strFolder));
    }
    DeleteFileW(strShared.c_str());
}

// A second run keeps what the first one placed in the record, also where it now keeps
// the file; the removal then takes the files of both runs.
TEST_F(LeftBehindTest, SecondRunKeepsWhatTheFirstPlacedInTheRecord)
{
    ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", In(L"a.txt"), ""}, {"\\PackageFiles\\v2.dll", In(L"Lib.dll"), ""}}));
    ASSERT_EQ(1, Install());
    EXPECT_EQ(RecordOf({In(L"a.txt"), In(L"Lib.dll")}), ReadBytes(Record()));

    ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", In(L"a.txt"), ""},
                           {"\\PackageFiles\\v2b.dll", In(L"Lib.dll"), "equalVersionNoCopy=\"true\""},
                           {"\\PackageFiles\\a.txt", In(L"Data\\b.txt"), ""}}));
    ASSERT_EQ(1, Install());
    EXPECT_TRUE(ReadBytes(In(L"Lib.dll")) == Fixture(L"v2")) << "the first run's library was replaced";
    EXPECT_EQ(RecordOf({In(L"a.txt"), In(L"Lib.dll"), In(L"Data\\b.txt")}), ReadBytes(Record()));
    EXPECT_FALSE(FileExists(Record() + L".new"));

    EXPECT_EQ(1, Remove());
    EXPECT_FALSE(FileExists(_strFolder)) << "a file of the product stays";
}

// A product installed before records were kept is removed as it always was: every
// configured file that is not shared.
TEST_F(LeftBehindTest, RemovalWithoutARecordRemovesEveryConfiguredFile)
{
    const std::wstring strShared = _shared / L"Shared.dll";
    ASSERT_TRUE(Plant(strShared, Fixture(L"v2")));
    ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", In(L"a.txt"), ""}, {"\\PackageFiles\\v1.dll", strShared, ""}}));
    ASSERT_EQ(1, Install());
    ASSERT_TRUE(DeleteFileW(Record().c_str()));

    EXPECT_EQ(1, Remove());
    EXPECT_FALSE(FileExists(strShared));
    EXPECT_FALSE(FileExists(_strFolder));
}

// A record that cannot be trusted deletes no more than the whole paths read from it:
// nothing when its tag is wrong or it cannot be read at all.
TEST_F(LeftBehindTest, DamagedRecordsDeleteNoMoreThanTheyName)
{
    const std::wstring strA = In(L"a.txt");
    const std::wstring strB = In(L"Sub\\b.txt");
    const std::string valid = RecordOf({strA, strB});
    const std::string cutLine = RecordOf({strA}) + Utf16(strB);
    const struct {
        const char* pszCase;
        std::string record;
        bool bFolder;  // a folder in the record's place: it cannot be read
        bool bAGone;
        bool bBGone;
        const char* pszMessage;
    } cases[] = {
        {"a wrong tag", RecordOf({strA, strB}, L"\xFEFF" L"VantorPlacedFiles 2"), false, false, false,
         "does not start with the record's format tag"},
        {"no byte order mark", RecordOf({strA, strB}, L"VantorPlacedFiles 1"), false, false, false,
         "does not start with the record's format tag"},
        {"narrow text", "VantorPlacedFiles 1\r\n" + Narrow(strA) + "\r\n", false, false, false,
         "does not start with the record's format tag"},
        {"an empty file", "", false, false, false, "does not start with the record's format tag"},
        {"a stray byte at the end", valid + "x", false, true, true, "is damaged: 2 path(s) read"},
        {"a cut last line", cutLine, false, true, false, "is damaged: 1 path(s) read"},
        {"a line that is no full path", RecordOf({L"Sub\\b.txt", strA}), false, true, false,
         "is damaged: 1 path(s) read"},
        {"a folder", "", true, false, false, "CPlacedFiles::Read()->CreateFileW("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CTempDir::RemoveTree(_strVendor);
        ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", strA, ""}, {"\\PackageFiles\\a.txt", strB, ""}}));
        for (const std::wstring& strPath : {strA, strB, In(L"Uninstall.exe")})
            ASSERT_TRUE(Plant(strPath));
        if (c.bFolder)
            ASSERT_TRUE(CreateDirectoryW(Record().c_str(), nullptr));
        else
            ASSERT_TRUE(WriteBytes(Record(), c.record));

        CLogCapture log;
        EXPECT_EQ(1, Remove());
        EXPECT_EQ(c.bAGone, !FileExists(strA));
        EXPECT_EQ(c.bBGone, !FileExists(strB));
        EXPECT_FALSE(FileExists(In(L"Uninstall.exe")));
        EXPECT_EQ(c.bFolder, FileExists(Record())) << "a record file stays; a folder is left alone";
        EXPECT_EQ(std::vector<int>{3}, CLogCapture::Levels(c.pszMessage));
    }
}

// A run killed while placing a file left its temporary copy (16 hex digits and .ovf) or
// a parked old file (ToDelete_<n>.ovf) for good, and with it every folder above. The next
// run and the removal delete such files of ours in the folders they work in, by name
// only; a parked file still in use stays.
TEST_F(LeftBehindTest, LeftoversOfAKilledRunGoAndLookAlikesStay)
{
    const std::vector<std::wstring> ours = {L"0000424a000064df.ovf", L"ToDelete_1.ovf", L"ToDelete_12.ovf"};
    const std::vector<std::wstring> lookAlikes = {
        L"0000424a000064d.ovf", L"0000424a000064dfx.ovf", L"0000424A000064DE.ovf", L"notes.ovf",
        L"ToDelete_x.ovf",      L"ToDelete_.ovf",         L"ToDelete_1.ovf.txt",
    };
    auto PlantOurs = [&](const std::wstring& strFolder) {
        for (const std::wstring& strName : ours)
            ASSERT_TRUE(Plant(strFolder + L"\\" + strName, "left by a killed run"));
    };
    for (const wchar_t* pszFolder : {L"", L"\\Data"}) {
        PlantOurs(_strFolder + pszFolder);
        for (const std::wstring& strName : lookAlikes)
            ASSERT_TRUE(Plant(_strFolder + pszFolder + L"\\" + strName, "not ours"));
    }
    // A parked file still in use: its deletion is refused.
    const std::wstring strInUse = In(L"Data\\ToDelete_7.ovf");
    ASSERT_TRUE(Plant(strInUse));
    HANDLE hInUse = CreateFileW(strInUse.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hInUse);
    ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", In(L"a.txt"), ""}, {"\\PackageFiles\\a.txt", In(L"Data\\b.txt"), ""}}));

    CLogCapture log;
    EXPECT_EQ(1, Install());
    CloseHandle(hInUse);
    std::vector<std::wstring> expected = lookAlikes;
    expected.insert(expected.end(), {L"Uninstall.dat", L"Uninstall.exe", L"a.txt", L"Data"});
    EXPECT_EQ(SortedNames(expected), NamesIn(_strFolder));
    expected = lookAlikes;
    expected.insert(expected.end(), {L"b.txt", L"ToDelete_7.ovf"});
    EXPECT_EQ(SortedNames(expected), NamesIn(In(L"Data")));
    EXPECT_EQ(std::vector<int>{2}, CLogCapture::Levels("CLeftoverSweep::SweepFolderOf()->DeleteFileW(" + Narrow(strInUse)));
    EXPECT_EQ(2 * (int)ours.size(), log.Count("CLeftoverSweep::SweepFolderOf()->Removed "));

    // Another run killed midway, then the removal.
    PlantOurs(_strFolder);
    PlantOurs(In(L"Data"));
    EXPECT_EQ(1, Remove());
    EXPECT_EQ(SortedNames(lookAlikes), NamesIn(In(L"Data"))) << "only the look-alikes stay";
    // The files directly in the install folder go with it, as ever; it holds Data.
    EXPECT_EQ(std::vector<std::wstring>{L"Data"}, NamesIn(_strFolder));
}

// The case as it was found: a temporary copy deep in the product kept every folder
// above it, the install folder too.
TEST_F(LeftBehindTest, LeftoverDeepInTheProductNoLongerKeepsItsFolders)
{
    const std::wstring strLeftover = In(L"data\\bulk\\0000424a000064df.ovf");
    ASSERT_TRUE(Plant(strLeftover, std::string(200 * 1024, 'x')));
    ASSERT_TRUE(Configure({{"\\PackageFiles\\a.txt", In(L"a.txt"), ""},
                           {"\\PackageFiles\\a.txt", In(L"data\\bulk\\c.txt"), ""}}));
    ASSERT_EQ(1, Install());
    EXPECT_FALSE(FileExists(strLeftover));

    ASSERT_TRUE(Plant(strLeftover, std::string(200 * 1024, 'x')));
    EXPECT_EQ(1, Remove());
    EXPECT_FALSE(FileExists(_strFolder)) << "the install folder stays";
}

}  // namespace
