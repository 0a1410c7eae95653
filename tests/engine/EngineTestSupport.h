// What the engine tests deploy from: one package per test process (the parser's file
// list only grows, so it is loaded once), an install configuration written per test,
// and the version libraries built beside the test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "config/TextValue.h"
#include "package/PackageParser.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestFiles.h"
#include "tests/package/PackageImage.h"
#include "tests/util/UtilTestFiles.h"

// Bytes of a fixture library beside the test: "v1" (1.0.0.0), "v2" (2.0.0.0),
// "v2b" (2.0.0.0, other bytes), "none" (no version resource).
inline std::string Fixture(const std::wstring& strName)
{
    return ReadBytes(BesideTest(L"deploy_" + strName + L".dll"));
}

// The package's entries, under \PackageFiles: a.txt ("new text"), v1.dll, v2.dll,
// v2b.dll, none.dll and help.chm.
inline bool LoadTestPackage()
{
    static CTempDir s_dir;
    static bool s_bLoaded = false;
    if (s_bLoaded)
        return true;
    PkgNode root = PkgNode::Dir("", {PkgNode::Dir("PackageFiles", {
                                                                      PkgNode::File("a.txt", "new text"),
                                                                      PkgNode::File("v1.dll", Fixture(L"v1")),
                                                                      PkgNode::File("v2.dll", Fixture(L"v2")),
                                                                      PkgNode::File("v2b.dll", Fixture(L"v2b")),
                                                                      PkgNode::File("none.dll", Fixture(L"none")),
                                                                      PkgNode::File("help.chm", "help"),
                                                                  })});
    std::wstring strPackage = s_dir / L"CombineFile.combine";
    s_bLoaded = WriteBytes(strPackage, PackageImage(root).bytes) &&
                GetPackageParser()->GetPackage().LoadFileList(strPackage.c_str());
    return s_bLoaded;
}

inline std::string Narrow(const std::wstring& strText)
{
    return CTextValue(strText.c_str(), CP_ACP).GetAnsi();
}

// One file element: its src, dest and flag attributes as written (e.g. needRegister="true").
struct ConfigEntry {
    std::string strSrc;
    std::wstring strDest;
    std::string strFlags;
};

// Writes InstallConfig.xml into the folder and has the process's configuration load
// and parse it. strLanguage (a signed language file) stands for all three languages;
// without one there are no texts, and so no uninstall entry.
inline bool LoadTestConfig(const CTempDir& dir, const std::vector<ConfigEntry>& files,
                           const std::wstring& strUninstaller, const std::wstring& strLanguage = L"")
{
    const std::string strLang = Narrow(strLanguage);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
        "<config name=\"InstallConfig\">\n"
        "<global>\n"
        "<img><logo src=\"\" dest=\"\"/><ico src=\"\" dest=\"\"/><splash src=\"\" dest=\"\"/></img>\n"
        "<lang><cn src=\"\" dest=\"" + strLang + "\"/><tc src=\"\" dest=\"" + strLang + "\"/><en src=\"\" dest=\"" +
        strLang + "\"/></lang>\n"
        "<uninstall src=\"\" dest=\"" +
        Narrow(strUninstaller) +
        "\"/>\n"
        "</global>\n"
        "<install><files>\n";
    for (const ConfigEntry& e : files)
        xml += "<file src=\"" + e.strSrc + "\" dest=\"" + Narrow(e.strDest) + "\" " + e.strFlags + "/>\n";
    xml += "</files></install>\n</config>\n";
    std::wstring strPath = dir / L"InstallConfig.xml";
    if (!WriteBytes(strPath, xml))
        return false;
    CInstallConfig* pConfig = GetInstallConfig();
    return pConfig->Load(CTextValue(Narrow(strPath).c_str(), CP_ACP)) && pConfig->Parse();
}

inline std::wstring OwnExecutable()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    return szPath;
}

// What the engine asked of the registration tool, with the answer a test chose.
struct RegisterCall {
    std::wstring strPath;
    bool is64Bit;
    int32_t nRegister;
};
inline std::vector<RegisterCall>& RegisterCalls()
{
    static std::vector<RegisterCall> s_calls;
    return s_calls;
}
inline int32_t& RegisterAnswer()
{
    static int32_t s_nAnswer = 1;
    return s_nAnswer;
}
inline int32_t RecordRegister(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    RegisterCalls().push_back({pszPath, is64Bit, nRegister});
    return RegisterAnswer();
}
