// The sample product's Setup.exe, as "vantor-pack installer" made it, read with
// the system's own resource loader and the installer's package reader.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <tinyxml.h>

#include <set>
#include <string>
#include <vector>

#include "crypto/SignedFile.h"
#include "package/ExtractFiles.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"

namespace {

// A module loaded as data only: its resources can be read, nothing of it runs.
class CDataModule {
public:
    explicit CDataModule(const std::wstring& strPath)
        : _hModule(LoadLibraryExW(strPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~CDataModule()
    {
        if (_hModule)
            FreeLibrary(_hModule);
    }
    HMODULE Handle() const { return _hModule; }

    // The bytes of a resource, or false when the loader does not find it.
    bool Resource(LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage, std::string& strData) const
    {
        HRSRC hInfo = FindResourceExW(_hModule, pszType, pszName, wLanguage);
        HGLOBAL hData = hInfo ? LoadResource(_hModule, hInfo) : nullptr;
        const char* pData = hData ? (const char*)LockResource(hData) : nullptr;
        if (!pData)
            return false;
        strData.assign(pData, SizeofResource(_hModule, hInfo));
        return true;
    }

private:
    HMODULE _hModule;
};

// Compares every resource of one module with the same one in another.
struct ResourceWalk {
    const CDataModule* pStub;
    const CDataModule* pSetup;
    int nCompared;
    std::vector<std::string> mismatches;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage, LONG_PTR lParam)
{
    ResourceWalk* pWalk = (ResourceWalk*)lParam;
    std::string strOld, strNew;
    pWalk->pStub->Resource(pszType, pszName, wLanguage, strOld);
    if (!pWalk->pSetup->Resource(pszType, pszName, wLanguage, strNew) || strOld != strNew) {
        pWalk->mismatches.push_back("type " + std::to_string(IS_INTRESOURCE(pszType) ? (ULONG_PTR)pszType : 0) +
                                    " name " + std::to_string(IS_INTRESOURCE(pszName) ? (ULONG_PTR)pszName : 0) +
                                    " language " + std::to_string(wLanguage));
    }
    ++pWalk->nCompared;
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE hModule, LPCWSTR pszType, LPWSTR pszName, LONG_PTR lParam)
{
    EnumResourceLanguagesW(hModule, pszType, pszName, OnLanguage, lParam);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE hModule, LPWSTR pszType, LONG_PTR lParam)
{
    EnumResourceNamesW(hModule, pszType, OnName, lParam);
    return TRUE;
}

// The package as the installer's start-up gets it: FindResource with the default language.
bool LoadPackage(const CDataModule& setup, std::string& strPackage)
{
    HRSRC hInfo = FindResourceW(setup.Handle(), MAKEINTRESOURCEW(164), MAKEINTRESOURCEW(256));
    HGLOBAL hData = hInfo ? LoadResource(setup.Handle(), hInfo) : nullptr;
    const char* pData = hData ? (const char*)LockResource(hData) : nullptr;
    if (!pData)
        return false;
    strPackage.assign(pData, SizeofResource(setup.Handle(), hInfo));
    return true;
}

const wchar_t PRODUCT[] = L"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\";

class SampleSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, _setup.Handle()) << "cannot load " << VANTOR_SAMPLE_SETUP << " as data, error "
                                            << GetLastError();
        ASSERT_TRUE(LoadPackage(_setup, _strPackage));
        _strPackagePath = _temp / L"CombineFile.combine";
        ASSERT_TRUE(WriteBytes(_strPackagePath, _strPackage));
        ASSERT_TRUE(_package.LoadFileList(_strPackagePath.c_str()));
    }

    CDataModule _setup{HostPath(VANTOR_SAMPLE_SETUP)};
    CTempDir _temp;
    std::string _strPackage;
    std::wstring _strPackagePath;
    CExtractFiles _package;
};

TEST_F(SampleSetup, PackageHoldsTheConfigurationLanguagesAndPayload)
{
    std::set<std::wstring> expected = {L"\\PackageFiles\\InstallConfig.xml", L"\\PackageFiles\\InstallConfig_CN.ini",
                                       L"\\PackageFiles\\InstallConfig_TC.ini",
                                       L"\\PackageFiles\\InstallConfig_EN.ini"};
    for (const wchar_t* pszName : {L"Assist.dll", L"DataCollector.dll", L"QuillAssist.exe", L"QuillConfig.bin",
                                   L"QuillUIConfig.bin", L"Res\\Logo.png", L"Res\\ManagerTool.ico",
                                   L"Res\\Splash.bmp"})
        expected.insert(std::wstring(PRODUCT) + pszName);
    std::set<std::wstring> found;
    const CArray<CFileInfo, CFileInfo&>& list = _package.GetFileList();
    for (int i = 0; i < list.GetSize(); ++i)
        found.insert(list[i]._strPath.Str());
    EXPECT_EQ(expected, found);
    EXPECT_EQ(12, list.GetSize()) << "an entry is listed twice";

    // Entries come out byte for byte as the sources went in.
    struct Source {
        std::wstring strEntry;
        std::wstring strHostFile;
    } sources[] = {
        {L"\\PackageFiles\\InstallConfig.xml", HostPath(VANTOR_SAMPLE_SOURCE "/InstallConfig.xml")},
        {std::wstring(PRODUCT) + L"Assist.dll",
         HostPath(VANTOR_SAMPLE_PAYLOAD "/ProgramFiles(x86)/QuillAssist/Assist.dll")},
        {std::wstring(PRODUCT) + L"Res\\Splash.bmp",
         HostPath(VANTOR_SAMPLE_PAYLOAD "/ProgramFiles(x86)/QuillAssist/Res/Splash.bmp")},
    };
    for (const Source& s : sources) {
        std::wstring strOut = _temp / L"entry.out";
        ASSERT_TRUE(_package.ExtractEntry(s.strEntry.c_str(), strOut.c_str()));
        std::string strExpected = ReadBytes(s.strHostFile);
        ASSERT_FALSE(strExpected.empty());
        EXPECT_TRUE(strExpected == ReadBytes(strOut));
    }
}

// Each language file verifies under the name the installer extracts it to, and only there.
TEST_F(SampleSetup, LanguageFilesVerifyUnderTheirFinalNames)
{
    struct Language {
        const wchar_t* pszName;
        const char* pszSource;
    } languages[] = {
        {L"InstallConfig_CN.ini", VANTOR_SAMPLE_SOURCE "/lang/InstallConfig_CN.xml"},
        {L"InstallConfig_TC.ini", VANTOR_SAMPLE_SOURCE "/lang/InstallConfig_TC.xml"},
        {L"InstallConfig_EN.ini", VANTOR_SAMPLE_SOURCE "/lang/InstallConfig_EN.xml"},
    };
    CreateDirectoryW((_temp / L"PackageFiles").c_str(), nullptr);
    for (const Language& lang : languages) {
        SCOPED_TRACE(lang.pszSource);
        std::wstring strEntry = std::wstring(L"\\PackageFiles\\") + lang.pszName;
        std::wstring strFile = _temp / (std::wstring(L"PackageFiles\\") + lang.pszName);
        ASSERT_TRUE(_package.ExtractEntry(strEntry.c_str(), strFile.c_str()));
        uint32_t u4Length = 0;
        ASSERT_EQ(1, ReadSignedFile(strFile.c_str(), nullptr, &u4Length));
        std::string strPlain(u4Length, '\0');
        ASSERT_EQ(1, ReadSignedFile(strFile.c_str(), (uint8_t*)&strPlain[0], &u4Length));
        EXPECT_TRUE(ReadBytes(HostPath(lang.pszSource)) == strPlain);
    }
    // The English file under the Simplified Chinese name is refused.
    std::wstring strRenamed = _temp / L"InstallConfig_CN.ini";
    ASSERT_TRUE(_package.ExtractEntry(L"\\PackageFiles\\InstallConfig_EN.ini", strRenamed.c_str()));
    uint32_t u4Length = 0;
    EXPECT_EQ(0, ReadSignedFile(strRenamed.c_str(), nullptr, &u4Length));
}

TEST_F(SampleSetup, CarriesThePublicKeyAndEveryResourceOfTheStub)
{
    std::string strKey;
    ASSERT_TRUE(_setup.Resource(MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(165), 0, strKey));
    EXPECT_TRUE(ReadBytes(HostPath(VANTOR_SAMPLE_PUBLIC_KEY)) == strKey);

    // The stub's own resources (manifest, dialogs, version, icons) are all still there.
    CDataModule stub(HostPath(VANTOR_SAMPLE_STUB));
    ASSERT_NE(nullptr, stub.Handle());
    ResourceWalk walk{&stub, &_setup, 0, {}};
    EnumResourceTypesW(stub.Handle(), OnType, (LONG_PTR)&walk);
    EXPECT_GT(walk.nCompared, 0) << "the stub has no resources (a manifest at least)";
    EXPECT_TRUE(walk.mismatches.empty()) << walk.mismatches.front();
}

namespace {
// The first child element of that name, or null.
const TiXmlElement* Child(const TiXmlNode* pParent, const char* pszName)
{
    return pParent ? pParent->FirstChildElement(pszName) : nullptr;
}
}  // namespace

// The manifest must be well-formed (Windows refuses to start a program whose manifest
// is not), ask for administrator rights and make the window DPI-aware, so that the
// system does not stretch it as a bitmap and blur its text.
TEST_F(SampleSetup, ManifestAsksForAdministratorAndIsDpiAware)
{
    // As the loader finds it: the first manifest, in whatever language.
    HRSRC hInfo = FindResourceW(_setup.Handle(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    HGLOBAL hData = hInfo ? LoadResource(_setup.Handle(), hInfo) : nullptr;
    const char* pData = hData ? (const char*)LockResource(hData) : nullptr;
    ASSERT_NE(nullptr, pData) << "no manifest";
    std::string strManifest(pData, SizeofResource(_setup.Handle(), hInfo));
    TiXmlDocument document;
    document.Parse(strManifest.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* pAssembly = document.RootElement();
    ASSERT_NE(nullptr, pAssembly);

    const TiXmlElement* pLevel =
        Child(Child(Child(Child(pAssembly, "trustInfo"), "security"), "requestedPrivileges"), "requestedExecutionLevel");
    ASSERT_NE(nullptr, pLevel);
    EXPECT_STREQ("requireAdministrator", pLevel->Attribute("level"));

    const TiXmlElement* pApplication = Child(pAssembly, "application");
    ASSERT_NE(nullptr, pApplication);
    EXPECT_STREQ("urn:schemas-microsoft-com:asm.v3", pApplication->Attribute("xmlns"));
    const TiXmlElement* pSettings = Child(pApplication, "windowsSettings");
    const TiXmlElement* pDpiAware = Child(pSettings, "dpiAware");
    ASSERT_NE(nullptr, pDpiAware);
    EXPECT_STREQ("http://schemas.microsoft.com/SMI/2005/WindowsSettings", pDpiAware->Attribute("xmlns"));
    EXPECT_STREQ("true", pDpiAware->GetText());
    const TiXmlElement* pAwareness = Child(pSettings, "dpiAwareness");
    ASSERT_NE(nullptr, pAwareness);
    EXPECT_STREQ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", pAwareness->Attribute("xmlns"));
    EXPECT_STREQ("system", pAwareness->GetText());
}

// The loader maps a section from the file only when its raw data starts on a page; any
// other section it reads into memory as the program starts: for the package section
// that is the whole payload, read before the first instruction runs.
TEST_F(SampleSetup, PackageLiesOnPagesInTheFileAndInTheImage)
{
    const uint32_t PAGE = 0x1000;
    const std::string strFile = ReadBytes(HostPath(VANTOR_SAMPLE_SETUP));
    ASSERT_GT(strFile.size(), 0x400u);
    auto get32 = [&](size_t off) {
        uint32_t v = 0;
        memcpy(&v, strFile.data() + off, 4);
        return v;
    };
    const uint32_t u4Pe = get32(0x3C);
    const uint32_t u4Optional = u4Pe + 24;
    EXPECT_EQ(0u, get32(u4Optional + 36) % PAGE) << "file alignment";
    EXPECT_EQ(0u, get32(u4Optional + 32) % PAGE) << "section alignment";

    // Mapped the way the loader maps a program: the data's address is its RVA.
    HMODULE hImage = LoadLibraryExW(HostPath(VANTOR_SAMPLE_SETUP).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, hImage) << "error " << GetLastError();
    HRSRC hInfo = FindResourceW(hImage, MAKEINTRESOURCEW(164), MAKEINTRESOURCEW(256));
    HGLOBAL hData = hInfo ? LoadResource(hImage, hInfo) : nullptr;
    const char* pData = hData ? (const char*)LockResource(hData) : nullptr;
    ASSERT_NE(nullptr, pData);
    const DWORD dwSize = SizeofResource(hImage, hInfo);
    const uint32_t u4Rva = (uint32_t)(pData - (const char*)((ULONG_PTR)hImage & ~(ULONG_PTR)3));
    std::string strMapped(pData, dwSize);
    FreeLibrary(hImage);
    ASSERT_EQ(_strPackage.size(), strMapped.size());
    EXPECT_TRUE(_strPackage == strMapped);

    const uint32_t u4Sections = *(const uint16_t*)(strFile.data() + u4Pe + 6);
    const uint32_t u4Table = u4Optional + *(const uint16_t*)(strFile.data() + u4Pe + 20);
    bool bFound = false;
    for (uint32_t i = 0; i < u4Sections && !bFound; ++i) {
        const uint32_t h = u4Table + 40 * i;
        const uint32_t u4Va = get32(h + 12), u4RawSize = get32(h + 16), u4RawPtr = get32(h + 20);
        if (u4Rva < u4Va || (uint64_t)u4Rva + dwSize > (uint64_t)u4Va + u4RawSize)
            continue;
        bFound = true;
        EXPECT_EQ(0u, u4Va % PAGE) << "RVA of the package's section";
        EXPECT_EQ(0u, u4RawPtr % PAGE) << "file offset of the package's section";
        EXPECT_EQ(0u, get32(h + 36) & IMAGE_SCN_MEM_WRITE) << "a writable section is copied, not shared";
        EXPECT_TRUE(strFile.compare(u4RawPtr + (u4Rva - u4Va), dwSize, strMapped) == 0);
    }
    EXPECT_TRUE(bFound) << "no section holds the package at RVA " << u4Rva;
}

}  // namespace
