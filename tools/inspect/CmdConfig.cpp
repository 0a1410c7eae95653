// vantor-inspect config FILE [EXTRACT_DIR]
//   loads and parses an install configuration as the installer does and prints one
//   line per entry: role, src, dest, flags (tab-separated).
#include <windows.h>

#include <string>

#include <tinyxml.h>

#include "config/InstallConfig.h"
#include "tools/consoletool/ConsoleTool.h"

namespace {

std::wstring Widen(const char* psz)
{
    return CTextValue(psz, 0).GetWide();
}

// The parser's own account of a document that does not load.
std::wstring LoadError(const CTextValue& path)
{
    TiXmlDocument document;
    // The file is loaded again with TinyXML alone, only to get its error text; if this load
    // succeeds, the message says so instead.
    if (document.LoadFile(path.GetAnsi(), TIXML_ENCODING_UNKNOWN))
        return L"loads now";
    std::wstring strError = Widen(document.ErrorDesc());
    if (document.ErrorRow() > 0)
        strError += L" (line " + std::to_wstring(document.ErrorRow()) + L", column " +
                    std::to_wstring(document.ErrorCol()) + L")";
    return strError;
}

// Names the first required element or attribute that the document lacks, walking
// it in the order the installer reads it.
std::wstring FirstMissing(const CTextValue& path)
{
    OvXmlNode hDocument = nullptr;
    if (OvXmlLoadFromFile(path.GetAnsi(), &hDocument) != 0)
        return L"the document";
    std::wstring strMissing;
    // Once strMissing is set, child neither looks up nor reports anything and returns null. Every
    // later lookup and entry check is then skipped, so the first gap in reading order is the one
    // reported.
    auto child = [&](OvXmlNode hParent, const char* pszName, const std::wstring& strWhere) -> OvXmlNode {
        OvXmlNode hChild = nullptr;
        if (strMissing.empty() && hParent)
            OvXmlGetSingleChild(hParent, pszName, &hChild);
        if (!hChild && strMissing.empty())
            strMissing = L"element " + strWhere;
        return hChild;
    };
    // Checks src before dest; any non-zero return from OvXmlGetAttribute counts as a missing
    // attribute.
    auto entry = [&](OvXmlNode hElement, const std::wstring& strWhere) {
        const char* pszValue = nullptr;
        for (const char* pszName : {"src", "dest"}) {
            if (strMissing.empty() && hElement && OvXmlGetAttribute(hElement, pszName, &pszValue) != 0)
                strMissing = L"attribute " + Widen(pszName) + L" of " + strWhere;
        }
    };
    OvXmlNode hConfig = child(hDocument, "config", L"config");
    OvXmlNode hGlobal = child(hConfig, "global", L"config/global");
    OvXmlNode hImg = child(hGlobal, "img", L"config/global/img");
    for (const char* pszName : {"logo", "ico", "splash"})
        entry(child(hImg, pszName, L"config/global/img/" + Widen(pszName)), L"config/global/img/" + Widen(pszName));
    OvXmlNode hLang = child(hGlobal, "lang", L"config/global/lang");
    for (const char* pszName : {"cn", "tc", "en"})
        entry(child(hLang, pszName, L"config/global/lang/" + Widen(pszName)), L"config/global/lang/" + Widen(pszName));
    entry(child(hGlobal, "uninstall", L"config/global/uninstall"), L"config/global/uninstall");
    OvXmlNode hInstall = child(hConfig, "install", L"config/install");
    OvXmlNode hFiles = child(hInstall, "files", L"config/install/files");
    uint32_t u4Count = 0;
    // Two calls: the first, with no buffer, gets the count, and the second fills the vector. A
    // count of zero or a failed count skips the entries, and entries are numbered from 1 in the
    // message.
    if (strMissing.empty() && OvXmlGetChildren(hFiles, nullptr, &u4Count) == 0 && u4Count) {
        std::vector<OvXmlNode> children(u4Count);
        OvXmlGetChildren(hFiles, children.data(), &u4Count);
        for (uint32_t i = 0; i < u4Count; ++i)
            entry(children[i], L"file entry " + std::to_wstring(i + 1));
    }
    OvXmlFree(hDocument);
    // If every required part is present yet Parse still failed, no single part can be named, so
    // the generic "an entry" is reported.
    return strMissing.empty() ? L"an entry" : strMissing;
}

// Names of the set flags are joined by commas in a fixed order, e.g. is64Bit and share give
// "is64Bit,share". No flags give "-", so the tab-separated column is never empty.
std::wstring Flags(const CInstallFileInfo& info)
{
    std::wstring strFlags;
    const struct {
        bool bSet;
        const wchar_t* pszName;
    } flags[] = {
        {info.is64Bit, L"is64Bit"},
        {info.needRegister, L"needRegister"},
        {info.share, L"share"},
        {info.equalVersionNoCopy, L"equalVersionNoCopy"},
    };
    for (const auto& flag : flags) {
        if (!flag.bSet)
            continue;
        if (!strFlags.empty())
            strFlags += L",";
        strFlags += flag.pszName;
    }
    return strFlags.empty() ? L"-" : strFlags;
}

void PrintEntry(const wchar_t* pszRole, const CInstallFileInfo& info)
{
    Out(std::wstring(pszRole) + L"\t" + info.src.GetWide() + L"\t" + info.dest.GetWide() + L"\t" + Flags(info) +
        L"\n");
}

int RunConfig(const std::vector<std::wstring>& args)
{
    if (args.empty() || args.size() > 2)
        return Fail(L"usage: vantor-inspect config FILE [EXTRACT_DIR]");
    CInstallConfig config;
    // The optional extract directory is set before Load and Parse run.
    if (args.size() == 2)
        config.SetExtractDir(CTextValue(args[1].c_str(), 0));
    CTextValue path(args[0].c_str(), 0);
    // Load and Parse fail separately, and each failure runs its own second pass over the file to
    // explain itself.
    if (!config.Load(path))
        return Fail(L"'" + args[0] + L"' does not load: " + LoadError(path));
    if (!config.Parse())
        return Fail(L"'" + args[0] + L"' is not a complete install configuration: " + FirstMissing(path) +
                    L" is missing");

    CInstallFileInfo info;
    config.GetLogo(info);
    PrintEntry(L"logo", info);
    config.GetIcon(info);
    PrintEntry(L"ico", info);
    config.GetSplash(info);
    PrintEntry(L"splash", info);
    // The indices are not in printed order: index 0 is printed as cn, 2 as tc and 1 as en,
    // matching the element order that FirstMissing walks.
    config.GetLanguageFile(0, info);
    PrintEntry(L"cn", info);
    config.GetLanguageFile(2, info);
    PrintEntry(L"tc", info);
    config.GetLanguageFile(1, info);
    PrintEntry(L"en", info);
    config.GetUninstaller(info);
    PrintEntry(L"uninstall", info);

    CInstallFileList files;
    config.GetFiles(files);
    // Every file entry follows the fixed roles, one line each, from index 0 to GetSize() - 1.
    for (int i = 0; i < files.GetSize(); ++i)
        PrintEntry(L"file", files[i]);
    return 0;
}

// Runs during static initialisation; the bool exists only so that the registration call has
// somewhere to happen.
const bool g_registered = CConsoleTool::Register(
    {L"config", L"FILE [EXTRACT_DIR]   entries of an install configuration: role, src, dest, flags", &RunConfig});

}  // namespace
