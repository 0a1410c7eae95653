// Fixtures of the registry, shortcut and undeployment tests: the language files signed
// at build time, an install configuration written for each test, trace records with
// their levels, and the system's list of deletions at restart.
#pragma once

#include <windows.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "config/TextValue.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/engine/Engine2Paths.h"
#include "tests/common/PendingRenames.h"

// A signed language file of the build, by the name Engine2.cmake gave it.
inline std::wstring LangFile(const std::wstring& strName)
{
    return std::wstring(ENGINE2_LANG_DIR) + L"\\" + strName + L".ini";
}

inline std::string Narrow(const std::wstring& strText)
{
    return CTextValue(strText.c_str(), 0).GetAnsi();
}

// Loads one language file into the process's UI configuration.
inline bool LoadLanguage(const std::wstring& strName)
{
    return GetUIConfig()->Load(LangFile(strName).c_str());
}

// A UI text of the current language file, or "" when it is missing.
inline std::wstring UIText(const wchar_t* pszKey)
{
    wchar_t szText[512] = {0};
    int32_t nCapacity = 512;
    return GetUIConfig()->GetString(pszKey, szText, nCapacity) ? szText : L"";
}

struct TestFileEntry {
    std::wstring strDest;
    bool bShare = false;
    bool bNeedRegister = false;
};

// Writes an install configuration naming the three language files (by their build
// names), the uninstaller and the file entries, and loads it into the process's
// install configuration. Language ids then select the files through the parser.
inline bool UseInstallConfig(const std::wstring& strCn, const std::wstring& strTc, const std::wstring& strEn,
                             const std::wstring& strUninstaller = L"",
                             const std::vector<TestFileEntry>& files = std::vector<TestFileEntry>())
{
    static CTempDir s_folder;
    std::string strFiles;
    for (const TestFileEntry& entry : files) {
        strFiles += "\t\t\t<file src=\"\\PackageFiles\\x\" dest=\"" + Narrow(entry.strDest) + "\"";
        if (entry.bShare)
            strFiles += " share=\"true\"";
        if (entry.bNeedRegister)
            strFiles += " needRegister=\"true\"";
        strFiles += "/>\n";
    }
    const std::string strDocument =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
        "<config>\n"
        "\t<global>\n"
        "\t\t<img><logo src=\"\" dest=\"\"/><ico src=\"\" dest=\"\"/><splash src=\"\" dest=\"\"/></img>\n"
        "\t\t<lang>\n"
        "\t\t\t<cn src=\"\" dest=\"" + Narrow(LangFile(strCn)) + "\"/>\n"
        "\t\t\t<tc src=\"\" dest=\"" + Narrow(LangFile(strTc)) + "\"/>\n"
        "\t\t\t<en src=\"\" dest=\"" + Narrow(LangFile(strEn)) + "\"/>\n"
        "\t\t</lang>\n"
        "\t\t<uninstall src=\"\" dest=\"" + Narrow(strUninstaller) + "\"/>\n"
        "\t</global>\n"
        "\t<install>\n\t\t<files>\n" + strFiles + "\t\t</files>\n\t</install>\n"
        "</config>\n";
    const std::wstring strPath = s_folder / L"InstallConfig.xml";
    if (!WriteBytes(strPath, strDocument))
        return false;
    CInstallConfig* pConfig = GetInstallConfig();
    pConfig->SetExtractDir(CTextValue(s_folder.Path().c_str(), 0));
    return pConfig->Load(CTextValue(strPath.c_str(), 0)) && pConfig->Parse();
}

// Selects a language as the start-up does; true when its file loaded.
inline bool SelectLanguage(int32_t nLanguage)
{
    GetPackageParser()->GetInstallCfgFile(nLanguage);
    return !UIText(L"IDS_PRODUCT_CODE").empty();
}

// The level of the first trace record holding the text, 0 when there is none. The
// records are those of the CLogCapture alive in the test (C:\Log\<exe>Log.dat).
inline int RecordLevel(const std::string& strText)
{
    const std::vector<int> levels = CLogCapture::Levels(strText);
    return levels.empty() ? 0 : levels.front();
}

// Pending entries whose path holds the text (compared without regard to case).
inline int CountPendingRenames(const std::wstring& strText)
{
    int n = 0;
    for (const std::wstring& strEntry : CPendingRenames::Paths()) {
        std::wstring strUpper = strEntry;
        std::wstring strNeedle = strText;
        CharUpperW(&strUpper[0]);
        CharUpperW(&strNeedle[0]);
        if (strUpper.find(strNeedle) != std::wstring::npos)
            ++n;
    }
    return n;
}

// Writes a small file, making the folders above it.
inline bool Plant(const std::wstring& strPath, const std::string& strText = "planted")
{
    for (size_t i = strPath.find(L'\\', 3); i != std::wstring::npos; i = strPath.find(L'\\', i + 1))
        CreateDirectoryW(strPath.substr(0, i).c_str(), nullptr);
    return WriteBytes(strPath, strText);
}
