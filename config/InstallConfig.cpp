/*
 * Reads an XML install configuration through the OvXml layer. It fills fixed entries for the
 * pictures, the language files and the uninstaller, plus an ordered list of file entries,
 * expanding $(name) macros in each src and dest as it reads them. Load keeps the document handle,
 * which is freed on the next Load and in the destructor. Parse then walks config/global and
 * config/install/files and stops at the first missing element or attribute. SetExtractDir has to
 * come before Parse, because $(ExtractDir) is resolved from the stored value while the entries are
 * read.
 */
#include "config/InstallConfig.h"

#include <windows.h>
#include <string.h>
#include <wchar.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "util/SystemInfo.h"

CInstallFileInfo::CInstallFileInfo() = default;
CInstallFileInfo::~CInstallFileInfo() = default;

CInstallConfig::CInstallConfig() = default;

CInstallConfig::~CInstallConfig()
{
    if (_hDocument)
        OvXmlFree(_hDocument);
}

void CInstallConfig::SetExtractDir(const CTextValue& extractDir)
{
    std::wstring strDir = extractDir.GetWide();
    if (!strDir.empty() && strDir.back() == L'\\')
        strDir.pop_back();
    _strExtractDir = CTextValue(strDir.c_str(), 0);
}

bool CInstallConfig::Load(const CTextValue& path)
{
    if (_hDocument) {
        OvXmlFree(_hDocument);
        _hDocument = nullptr;
    }
    // The ANSI form of the path is passed; OvXml reports success with 0.
    return OvXmlLoadFromFile(path.GetAnsi(), &_hDocument) == 0;
}

bool CInstallConfig::Parse()
{
    if (!_hDocument)
        return false;
    // A missing element comes back as a null node; the next call of the XML layer
    // refuses it (and logs that), which ends the parse.
    OvXmlNode hConfig = nullptr;
    if (OvXmlGetSingleChild(_hDocument, "config", &hConfig) != 0)
        return false;
    // Global entries are read before the files, and && stops at the first failure, so a bad global
    // section leaves the file list as it was.
    return ReadGlobal(hConfig) && ReadFiles(hConfig);
}

bool CInstallConfig::ReadGlobal(OvXmlNode hConfig)
{
    OvXmlNode hGlobal = nullptr, hGroup = nullptr, hEntry = nullptr;
    if (OvXmlGetSingleChild(hConfig, "global", &hGlobal) != 0)
        return false;

    if (OvXmlGetSingleChild(hGlobal, "img", &hGroup) != 0)
        return false;
    // Every image must be present with its required attributes; the first missing one fails the
    // parse, and the images read before it keep their new values.
    const struct {
        const char* pszName;
        CInstallFileInfo* pInfo;
    } images[] = {{"logo", &_infoLogo}, {"ico", &_infoIcon}, {"splash", &_infoSplash}};
    for (const auto& image : images) {
        if (OvXmlGetSingleChild(hGroup, image.pszName, &hEntry) != 0 || !ReadEntry(hEntry, *image.pInfo))
            return false;
    }

    if (OvXmlGetSingleChild(hGlobal, "lang", &hGroup) != 0)
        return false;
    const struct {
        const char* pszName;
        CInstallFileInfo* pInfo;
    } languages[] = {{"cn", &_infoLangCn}, {"tc", &_infoLangTc}, {"en", &_infoLangEn}};
    for (const auto& language : languages) {
        if (OvXmlGetSingleChild(hGroup, language.pszName, &hEntry) != 0 || !ReadEntry(hEntry, *language.pInfo))
            return false;
    }

    if (OvXmlGetSingleChild(hGlobal, "uninstall", &hEntry) != 0)
        return false;
    return ReadEntry(hEntry, _infoUninstaller);
}

bool CInstallConfig::ReadFiles(OvXmlNode hConfig)
{
    OvXmlNode hInstall = nullptr, hFiles = nullptr;
    if (OvXmlGetSingleChild(hConfig, "install", &hInstall) != 0 ||
        OvXmlGetSingleChild(hInstall, "files", &hFiles) != 0)
        return false;

    uint32_t u4Count = 0;
    // Two calls: the first, with no buffer, only counts the children, and the second fills a
    // buffer of that size; with no children the second call is skipped and the list ends up empty.
    if (OvXmlGetChildren(hFiles, nullptr, &u4Count) != 0)
        return false;
    std::vector<OvXmlNode> children(u4Count);
    if (u4Count && OvXmlGetChildren(hFiles, children.data(), &u4Count) != 0)
        return false;

    // Sized once: a list of many thousand entries grown one by one is copied over and over.
    _arrFiles.RemoveAll();
    _arrFiles.SetSize(static_cast<int>(u4Count));
    for (uint32_t i = 0; i < u4Count; ++i) {
        CInstallFileInfo info;
        if (!ReadEntry(children[i], info)) {
            // On a bad entry the list is cut to the entries read so far: a failure at entry 3
            // keeps entries 0 to 2.
            _arrFiles.SetSize(static_cast<int>(i));
            return false;
        }
        _arrFiles[i] = info;
    }
    return true;
}

bool CInstallConfig::ReadEntry(OvXmlNode hElement, CInstallFileInfo& info) const
{
    // Attribute values are ANSI text whatever the declaration names.
    const char* pszValue = nullptr;
    // src and dest are required; the four flags below are optional.
    if (OvXmlGetAttribute(hElement, "src", &pszValue) != 0)
        return false;
    info.src = CTextValue(pszValue, 0);
    ExpandMacros(info.src);

    if (OvXmlGetAttribute(hElement, "dest", &pszValue) != 0)
        return false;
    info.dest = CTextValue(pszValue, 0);
    ExpandMacros(info.dest);

    const struct {
        const char* pszName;
        bool* pbFlag;
    } flags[] = {
        {"is64Bit", &info.is64Bit},
        {"needRegister", &info.needRegister},
        {"share", &info.share},
        {"equalVersionNoCopy", &info.equalVersionNoCopy},
    };
    for (const auto& flag : flags) {
        // Only the text "true", in any case, sets a flag; a missing attribute or any other value
        // leaves the flag unchanged, and a fresh entry starts with every flag false.
        if (OvXmlGetAttribute(hElement, flag.pszName, &pszValue) == 0 && !_stricmp(pszValue, "true"))
            *flag.pbFlag = true;
    }
    return true;
}

bool CInstallConfig::GetLogo(CInstallFileInfo& info) const
{
    info = _infoLogo;
    return true;
}

bool CInstallConfig::GetIcon(CInstallFileInfo& info) const
{
    info = _infoIcon;
    return true;
}

bool CInstallConfig::GetSplash(CInstallFileInfo& info) const
{
    info = _infoSplash;
    return true;
}

bool CInstallConfig::GetUninstaller(CInstallFileInfo& info) const
{
    info = _infoUninstaller;
    return true;
}

bool CInstallConfig::GetLanguageFile(int32_t nLanguageId, CInstallFileInfo& info) const
{
    // Only 0 and 2 are mapped to Chinese; 1, negative ids and any other id get English.
    if (nLanguageId == 0)
        info = _infoLangCn;
    else if (nLanguageId == 2)
        info = _infoLangTc;
    else
        info = _infoLangEn;
    return true;
}

bool CInstallConfig::GetFiles(CInstallFileList& files) const
{
    // The entries' paths are shared with the copies, not duplicated.
    files.RemoveAll();
    // Sizes the target first, then copies each entry by assignment, in document order.
    files.SetSize(_arrFiles.GetSize());
    for (int i = 0; i < _arrFiles.GetSize(); ++i)
        files[i] = _arrFiles[i];
    return true;
}

void CInstallConfig::ExpandMacros(CTextValue& text) const
{
    // Most paths hold no macro, or one: the text is rebuilt only when something was
    // substituted, once at the end.
    if (!wcsstr(text.GetWide(), L"$("))
        return;
    // Each step rescans from the start, so a value holding "$(" is expanded in turn.
    // The step limit ends a value that names its own macro; ordinary paths hold a
    // handful of macros and never come near it.
    std::wstring strText = text.GetWide();
    bool bExpanded = false;
    for (int32_t nStep = 0; nStep < kMaxMacroSteps; ++nStep) {
        size_t uBegin = strText.find(L"$(");
        if (uBegin == std::wstring::npos)
            break;
        // An unclosed "$(" ends the expansion and leaves the rest of the text as it is.
        size_t uEnd = strText.find(L')', uBegin + 2);
        if (uEnd == std::wstring::npos)
            break;
        CTextValue name(strText.substr(uBegin + 2, uEnd - uBegin - 2).c_str(), 0);
        CTextValue value;
        // An unknown name also ends the expansion, and since each step rescans from the start,
        // later macros stay unexpanded too: "$(Foo)\$(Windows)" is left whole.
        if (!ResolveMacro(name, value))
            break;
        // Replaces everything from "$(" through ")": "$(Windows)\x" with C:\Windows gives
        // C:\Windows\x.
        strText.replace(uBegin, uEnd + 1 - uBegin, value.GetWide());
        bExpanded = true;
    }
    if (bExpanded)
        text = CTextValue(strText.c_str(), 0);
}

bool CInstallConfig::ResolveMacro(const CTextValue& name, CTextValue& value) const
{
    const char* pszName = name.GetAnsi();
    // ExtractDir needs no system call, so it is matched before the Windows directory is looked up.
    if (!_stricmp(pszName, "ExtractDir")) {
        value = _strExtractDir;
        return true;
    }

    bool b64Bit = IsNative64Bit() != 0;
    wchar_t szWindows[MAX_PATH] = {0};
    UINT uLength = GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    // A failed or too-long lookup leaves the Windows directory empty, so System32_x86 then yields
    // "\System32" alone.
    if (uLength == 0 || uLength >= MAX_PATH)
        szWindows[0] = L'\0';
    std::wstring strValue = szWindows;

    if (!_stricmp(pszName, "System32_x86")) {
        // On 64-bit Windows the 32-bit system files sit in SysWow64.
        strValue += b64Bit ? L"\\SysWow64" : L"\\System32";
    } else if (!_stricmp(pszName, "System32_x64")) {
        if (!b64Bit)
            return false;
        strValue += L"\\System32";
    } else if (!_stricmp(pszName, "Windows")) {
        // the Windows directory itself
    } else if (!_stricmp(pszName, "ProgramFiles_x86")) {
        // From the drive of the Windows directory, such as "C:\".
        strValue = strValue.substr(0, 3) + (b64Bit ? L"Program Files (x86)" : L"Program Files");
    } else {
        return false;
    }
    value = CTextValue(strValue.c_str(), 0);
    return true;
}

CInstallConfig* GetInstallConfig()
{
    // Double-checked creation: the acquire load skips the lock once the object exists, and the
    // second load under the lock keeps two first callers from both creating one.
    static std::atomic<CInstallConfig*> s_pConfig{nullptr};
    static std::mutex s_lock;
    CInstallConfig* pConfig = s_pConfig.load(std::memory_order_acquire);
    if (!pConfig) {
        std::lock_guard<std::mutex> guard(s_lock);
        pConfig = s_pConfig.load(std::memory_order_relaxed);
        if (!pConfig) {
            pConfig = new CInstallConfig();
            s_pConfig.store(pConfig, std::memory_order_release);
        }
    }
    return pConfig;
}
