/*
 * Builds the table of readers the fuzz campaign drives. Each entry pairs a name and an input file
 * name with a FuzzFormat that steers the mutator, a seed maker, and a read function. The read
 * function feeds one input file through the installer's own code the way the installer uses it.
 * Each read function returns false when the input is refused at its first step and true otherwise,
 * whatever the later calls do. FuzzReaders builds the table once and keeps it, so pointers into it
 * stay valid; FindFuzzReader finds an entry by name.
 */
#include "bench/fuzz/FuzzReaders.h"

#include <windows.h>
#include <stdint.h>

#include "bench/fuzz/FuzzSeeds.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "crypto/SignedFile.h"
#include "package/ExtractFiles.h"
#include "ui/ImageOperation.h"

// The log viewer's entry point, compiled in under this name (LogViewDecoder.cpp).
int VantorLogViewMain(int argc, wchar_t** argv);

namespace {

// The package's file list, then its first entries copied out as the installer does.
bool ReadPackage(const std::wstring& strWorkDir, const std::wstring& strPath)
{
    CExtractFiles files;
    // Only a file list that fails to load counts as refused; the results of the extractions are
    // ignored.
    if (!files.LoadFileList(strPath))
        return false;
    const std::wstring strDest = strWorkDir + L"\\extracted.bin";
    const CArray<CFileInfo, CFileInfo&>& list = files.GetFileList();
    // At most eight entries are extracted, each written over the same extracted.bin in the
    // worker's folder.
    for (int i = 0; i < list.GetSize() && i < 8; ++i)
        files.ExtractEntry(list[i]._strPath, strDest.c_str());
    return true;
}

// The install configuration as the package parser loads it, then every entry the
// installer asks for.
bool ReadConfig(const std::wstring& strWorkDir, const std::wstring& strPath)
{
    CInstallConfig config;
    // The extract folder is the worker's own folder.
    config.SetExtractDir(CTextValue(strWorkDir.c_str(), 0));
    // Only Load and Parse decide acceptance; the lookups below run for the code they reach.
    if (!config.Load(CTextValue(strPath.c_str(), 0)) || !config.Parse())
        return false;
    CInstallFileInfo info;
    config.GetLogo(info);
    config.GetIcon(info);
    config.GetSplash(info);
    config.GetUninstaller(info);
    // Language indices 0, 1 and 2 are asked for.
    for (int32_t nLanguage = 0; nLanguage < 3; ++nLanguage)
        config.GetLanguageFile(nLanguage, info);
    CInstallFileList files;
    config.GetFiles(files);
    return true;
}

// The container on its own, then the UI configuration and every key the installer asks for.
bool ReadLang(const std::wstring&, const std::wstring& strPath)
{
    // The 64 KiB buffer is static, kept off the stack. ReadSignedFile's result is ignored: the
    // container is read on its own before CUIConfig reads the same file.
    static uint8_t abDocument[65536];
    uint32_t u4Length = sizeof(abDocument);
    ReadSignedFile(strPath.c_str(), abDocument, &u4Length);

    CUIConfig uiConfig;
    if (!uiConfig.Load(strPath.c_str()))
        return false;
    static const wchar_t* const strings[] = {
        L"IDS_OK", L"IDS_CANCEL", L"IDS_PRODUCT_CODE", L"IDS_VERSION", L"IDS_PRODUCT_NAME", L"IDS_PUBLISHER",
        L"IDS_AUTO_RUN_NAME_MAN_TOOL", L"IDS_URL", L"IDS_PATH_MANAGER_TOOL", L"IDS_INSTALL_PROGRAM_ROOT_PATH",
        L"IDS_SHORT_CUT_PATH", L"IDS_SHORT_CUT_MANAGER_TOOL", L"IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL",
        L"IDS_SHORT_CUT_EBANK_PAGE", L"IDS_SHORT_CUT_UNINSTALL", L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL",
        L"IDS_MAIN_UI_INSTALL_TITLE", L"IDS_MAIN_UI_UNINSTALL_TITLE", L"IDS_INSTANCE_EXISTED",
        L"IDS_HIGHER_VERSION_INSTALLED", L"IDS_EQUAL_VERSION_INSTALLED", L"IDS_WELCOME", L"IDS_WELCOME_UNINSTALL",
        L"IDS_INSTALL", L"IDS_UNINSTALL", L"IDS_FINISH", L"IDS_TIP_INSTALLING_PRODUCT",
        L"IDS_TIP_UNINSTALLING_PRODUCT", L"IDS_INSTALL_OK", L"IDS_REBOOT", L"IDS_INSTALL_FAILED",
        L"IDS_UNINSTALL_OK", L"IDS_UNINSTALL_FAILED", L"IDS_NEED_ADMIN", L"IDS_UI_TITLE_SELECT_LANG",
        L"IDS_SELECT_LANG"};
    for (const wchar_t* pszKey : strings) {
        wchar_t szText[1024];
        int32_t nCapacity = 1024;
        // nCapacity is set fresh for each key to the size of szText.
        uiConfig.GetString(pszKey, szText, nCapacity);
    }
    for (const wchar_t* pszKey : {L"HideMainUi", L"LangSwitch", L"OpenUrlWhenInstalled", L"SetShortcut", L"Splash"}) {
        int32_t nValue = 0;
        uiConfig.GetConst(pszKey, nValue, 0);
    }
    for (const wchar_t* pszKey : {L"LogoPath", L"LogoIcoPath", L"SplashImagePath"}) {
        wchar_t szPath[MAX_PATH];
        const int32_t nCapacity = MAX_PATH;
        // GetPath takes the capacity by pointer, unlike GetString.
        uiConfig.GetPath(pszKey, szPath, &nCapacity);
    }
    return true;
}

// The logo as the main dialog draws it into its banner.
bool ReadPng(const std::wstring&, const std::wstring& strPath)
{
    // The memory DC and its DIB section are made on the first call and kept for every later case
    // in the worker process.
    static HDC hDC = nullptr;
    if (!hDC) {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = 400;
        // A negative height makes the bitmap top-down; its 400 by 100 pixels at 32 bits match
        // rcBanner below.
        bmi.bmiHeader.biHeight = -100;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* pvBits = nullptr;
        hDC = CreateCompatibleDC(nullptr);
        SelectObject(hDC, CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0));
    }
    const RECT rcBanner = {0, 0, 400, 100};
    // Acceptance is whatever DrawImage returns.
    return CImageOperation().DrawImage(hDC, rcBanner, strPath.c_str());
}

// The log viewer decoding a log file (its output goes where the worker's stdout goes).
bool ReadLog(const std::wstring&, const std::wstring& strPath)
{
    std::wstring strFile = strPath;
    // argv entries must be writable, so the path is copied into a local string and the array
    // points into its buffer; argv ends with nullptr, which argc 3 leaves out.
    wchar_t* argv[] = {const_cast<wchar_t*>(L"vantor-logview"), const_cast<wchar_t*>(L"--file"), &strFile[0],
                       nullptr};
    // Exit code 0 counts as accepted.
    return VantorLogViewMain(3, argv) == 0;
}

// The lang and log formats are left at their defaults, with no tokens and no repair step.
std::vector<FuzzReader> MakeReaders()
{
    FuzzFormat package;
    package.bReadFromEnd = true;

    FuzzFormat config;
    config.tokens = {"<", ">", "</", "/>", "=", "\"", "'", "<config>", "</config>", "<global>", "</global>",
                     "<img>", "<lang>", "<files>", "<file src=\"\" dest=\"\"/>", "src=\"", "dest=\"", "$(",
                     ")", "$(ExtractDir)", "$(ProgramFiles_x86)", "$(System32_x64)", "$(System32_x86)",
                     "$(Windows)", "$($(", "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>",
                     "encoding=\"utf-8\"", "encoding=\"gb18030\"", "encoding=\"\"", "&amp;", "&#0;", "&#x10FFFF;",
                     "&", "\xEF\xBB\xBF", "\xFF\xFE", "\xD6\xD0", "\x81", std::string(300, 'A'),
                     "\\" + std::string(600, 'B')};

    FuzzFormat lang;

    FuzzFormat png;
    // PNG numbers are big-endian, and RepairPngCrcs is given as the format's repair step.
    png.bBigEndian = true;
    png.tokens = {"IHDR", "IDAT", "IEND", "PLTE", "tRNS", "gAMA", "iCCP", "zTXt", "iTXt", "sBIT", "acTL"};
    png.pfnRepair = RepairPngCrcs;

    FuzzFormat log;

    // The order fixes each reader's index, which RecordFailure passes to MakeCase, so reordering
    // changes the input a seed and case index rebuild.
    return {
        {"package", L"CombineFile.combine", package, MakePackageSeeds, ReadPackage},
        {"config", L"InstallConfig.xml", config, MakeConfigSeeds, ReadConfig},
        {"lang", FUZZ_LANG_FILE_NAME, lang, MakeLangSeeds, ReadLang},
        {"png", L"logo.png", png, MakePngSeeds, ReadPng},
        {"log", L"SetupLog.dat", log, MakeLogSeeds, ReadLog},
    };
}

}  // namespace

const std::vector<FuzzReader>& FuzzReaders()
{
    // Built on the first call and never changed afterwards, so pointers from FindFuzzReader and
    // those kept in FuzzOptions stay valid.
    static const std::vector<FuzzReader> readers = MakeReaders();
    return readers;
}

const FuzzReader* FindFuzzReader(const std::string& strName)
{
    // A linear search for an exact name match; an unknown name gives nullptr.
    for (const FuzzReader& reader : FuzzReaders())
        if (strName == reader.pszName)
            return &reader;
    return nullptr;
}
