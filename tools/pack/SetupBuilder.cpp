/*
 * Assembles a setup executable from a stub image, an install configuration, three language files
 * and a payload folder. BuildSetup checks the signing inputs and keys before any work, loads the
 * stub, and validates the configuration and language sources. It then builds a package tree: the
 * payload under PackageFiles, the configuration, and each language file pointing at a signed copy
 * in a work folder. The signed copies and the package file are written only after every configured
 * image and file is found in the tree. The uninstaller is built from the stub before the package,
 * public key and uninstaller are stored as resources, and the result is saved or passed through
 * Authenticode signing; the work folder is removed on return.
 */
#include "tools/pack/SetupBuilder.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <tinyxml.h>

#include "config/LanguageDocument.h"
#include "tools/pack/Authenticode.h"
#include "tools/pack/CodePage.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/LangSigner.h"
#include "tools/pack/PackageWriter.h"
#include "tools/pack/PeResources.h"
#include "tools/pack/UninstallerBuilder.h"

namespace {

// Indexed by language slot; each tag names both a child of config/global/lang and the signed
// copy's file name.
const char* const LANGUAGE_TAGS[SETUP_LANG_COUNT] = {"cn", "tc", "en"};
const char PACKAGE_ROOT[] = "PackageFiles";
const char CONFIG_NAME[] = "InstallConfig.xml";

// Keys the installer asks its language files for, by table.
const char* const STRING_KEYS[] = {
    "IDS_OK", "IDS_CANCEL", "IDS_PRODUCT_CODE", "IDS_VERSION", "IDS_PRODUCT_NAME", "IDS_PUBLISHER",
    "IDS_AUTO_RUN_NAME_MAN_TOOL", "IDS_URL", "IDS_PATH_MANAGER_TOOL", "IDS_INSTALL_PROGRAM_ROOT_PATH",
    "IDS_SHORT_CUT_PATH", "IDS_SHORT_CUT_MANAGER_TOOL", "IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL",
    "IDS_SHORT_CUT_EBANK_PAGE", "IDS_SHORT_CUT_UNINSTALL", "IDS_SHORT_CUT_TARGET_PATH_UNINSTALL",
    "IDS_MAIN_UI_INSTALL_TITLE", "IDS_MAIN_UI_UNINSTALL_TITLE", "IDS_INSTANCE_EXISTED",
    "IDS_HIGHER_VERSION_INSTALLED", "IDS_EQUAL_VERSION_INSTALLED", "IDS_WELCOME", "IDS_WELCOME_UNINSTALL",
    "IDS_INSTALL", "IDS_UNINSTALL", "IDS_FINISH", "IDS_TIP_INSTALLING_PRODUCT", "IDS_TIP_UNINSTALLING_PRODUCT",
    "IDS_INSTALL_OK", "IDS_REBOOT", "IDS_INSTALL_FAILED", "IDS_UNINSTALL_OK", "IDS_UNINSTALL_FAILED",
    "IDS_NEED_ADMIN", "IDS_UI_TITLE_SELECT_LANG", "IDS_SELECT_LANG"};
const char* const PATH_KEYS[] = {"LogoPath", "LogoIcoPath", "SplashImagePath"};
const char* const CONST_KEYS[] = {"HideMainUi", "LangSwitch", "OpenUrlWhenInstalled", "SetShortcut", "Splash"};
const size_t MAX_PROPERTY = 127;
// Compared with the stub's file alignment.
const uint32_t LOADER_PAGE_SIZE = 0x1000;

// Returns the text after the last separator, or the whole string if there is none: "\Lang\en.xml"
// gives "en.xml" and "\Lang\" gives "".
std::string BaseName(const std::string& strPath, char chSeparator)
{
    size_t n = strPath.rfind(chSeparator);
    return n == std::string::npos ? strPath : strPath.substr(n + 1);
}



// Both src and dest are required, and strWhere is kept in the entry for later messages.
bool ReadEntry(const TiXmlElement* pElement, const std::string& strWhere, ConfigEntry& entry,
               std::string& strError)
{
    entry.strWhere = strWhere;
    const char* pszSrc = pElement->Attribute("src");
    const char* pszDest = pElement->Attribute("dest");
    if (!pszSrc || !pszDest) {
        strError = strWhere + " has no " + (pszSrc ? "dest" : "src") + " attribute";
        return false;
    }
    entry.strSrc = pszSrc;
    entry.strDest = pszDest;
    return true;
}

// The named child element, or null with a message naming the whole path.
const TiXmlElement* Child(const TiXmlNode* pParent, const std::string& strParentPath, const char* pszName,
                          std::string& strError)
{
    // Takes the first child with that name, so later elements of the same name are ignored.
    const TiXmlElement* pChild = pParent->FirstChildElement(pszName);
    // strError is set only on failure; callers prefix it with the file name.
    if (!pChild)
        strError = (strParentPath.empty() ? std::string() : strParentPath + "/") + pszName + " is missing";
    return pChild;
}

// Tree of the package under construction.
PackageNode* FindChild(PackageNode& dir, const std::string& strName)
{
    // Linear search by exact bytes.
    for (PackageNode& child : dir.children) {
        if (child.strName == strName)
            return &child;
    }
    return nullptr;
}

// Skips the leading backslash and splits the rest, keeping empty parts: "\A\b.dll" gives {"A",
// "b.dll"} and "\A\" gives {"A", ""}.
std::vector<std::string> SplitPackagePath(const std::string& strPath)
{
    std::vector<std::string> parts;
    size_t nStart = 1;
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('\\', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        parts.push_back(strPath.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return parts;
}

// The file node at a package path such as "\PackageFiles\a.dll", or null.
const PackageNode* FindFile(PackageNode& root, const std::string& strPath)
{
    // Paths must start with a backslash, and the root alone is not a file.
    if (strPath.size() < 2 || strPath[0] != '\\')
        return nullptr;
    PackageNode* pNode = &root;
    for (const std::string& strPart : SplitPackagePath(strPath)) {
        // Fails when a part passes through a file or is absent; the final node must be a file.
        if (!pNode->bDirectory || !(pNode = FindChild(*pNode, strPart)))
            return nullptr;
    }
    return pNode->bDirectory ? nullptr : pNode;
}

// Puts a file at a package path, making its folders; refuses to replace anything.
bool AddFile(PackageNode& root, const std::string& strPath, const std::string& strSourcePath,
             const std::string& strWhat, std::string& strError)
{
    if (strPath.size() < 2 || strPath[0] != '\\') {
        strError = strWhat + " \"" + strPath + "\" is not a package path (it must start with a backslash)";
        return false;
    }
    std::vector<std::string> parts = SplitPackagePath(strPath);
    PackageNode* pDir = &root;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Empty parts, from a doubled or trailing backslash, are refused.
        if (parts[i].empty()) {
            strError = strWhat + " \"" + strPath + "\" has an empty name in it";
            return false;
        }
        PackageNode* pChild = FindChild(*pDir, parts[i]);
        bool bLast = i + 1 == parts.size();
        // The last part must be new; an intermediate part may reuse a folder but not pass through
        // a file.
        if (pChild && (bLast || !pChild->bDirectory)) {
            strError = "the payload already has \"" + strPath + "\", where " + strWhat + " belongs";
            return false;
        }
        if (!pChild) {
            PackageNode node;
            node.strName = parts[i];
            // Missing intermediate parts become folders; the last becomes a file with a host
            // source path and no inline data.
            node.bDirectory = !bLast;
            node.strSourcePath = bLast ? strSourcePath : std::string();
            pDir->children.push_back(node);
            pChild = &pDir->children.back();
        }
        pDir = pChild;
    }
    return true;
}

// New entries are appended, so the tree is sorted once after all additions; the recursion covers
// every folder.
void SortTree(PackageNode& dir)
{
    std::sort(dir.children.begin(), dir.children.end(),
              [](const PackageNode& a, const PackageNode& b) { return a.strName < b.strName; });
    for (PackageNode& child : dir.children) {
        if (child.bDirectory)
            SortTree(child);
    }
}

// Where the host file for a package path under \PackageFiles would be in the payload.
std::string PayloadHint(const std::string& strPayloadDir, const std::string& strSrc, unsigned int nCodePage)
{
    // For a src outside "\PackageFiles\" the hint explains where payload files live. Otherwise the
    // rest is converted from the package code page to UTF-8 and its separators flipped:
    // "\PackageFiles\bin\a.dll" becomes "expected <payload>/bin/a.dll". If the conversion fails,
    // the raw bytes are used.
    std::string strPrefix = std::string("\\") + PACKAGE_ROOT + "\\";
    if (strSrc.compare(0, strPrefix.size(), strPrefix) != 0)
        return "the payload's files are under \"" + strPrefix + "\" in the package";
    std::string strRest = strSrc.substr(strPrefix.size()), strUtf8, strIgnored;
    if (!CodePageToUtf8(strRest, nCodePage, strUtf8, strIgnored))
        strUtf8 = strRest;
    std::replace(strUtf8.begin(), strUtf8.end(), '\\', '/');
    return "expected " + strPayloadDir + "/" + strUtf8;
}

// A folder for the signed language files, removed with its content when done.
class CWorkDir {
public:
    // mkdtemp replaces XXXXXX and creates the folder, so the name is unique. The folder sits in
    // the output's folder, so the final rename stays within one folder.
    bool Create(const std::string& strNear, std::string& strError)
    {
        std::string strTemplate = strNear + ".work-XXXXXX";
        std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            strError = "cannot make a work folder beside " + strNear;
            return false;
        }
        _strPath = buffer.data();
        return true;
    }
    // The destructor removes the folder on every return path, failures included.
    ~CWorkDir()
    {
        if (!_strPath.empty())
            Remove(_strPath);
    }
    const std::string& Path() const { return _strPath; }

private:
    // lstat is used, so symbolic links are unlinked rather than followed; errors are ignored.
    static void Remove(const std::string& strPath)
    {
        if (DIR* pDir = opendir(strPath.c_str())) {
            while (struct dirent* pEntry = readdir(pDir)) {
                std::string strName = pEntry->d_name;
                if (strName == "." || strName == "..")
                    continue;
                std::string strChild = strPath + "/" + strName;
                struct stat st;
                if (lstat(strChild.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    Remove(strChild);
                else
                    unlink(strChild.c_str());
            }
            closedir(pDir);
        }
        rmdir(strPath.c_str());
    }
    std::string _strPath;
};

// Accepts exactly "0x" or "0X" followed by eight hex digits: "0x0000001F" passes and "0x1F" does
// not.
bool IsConstValue(const std::string& strValue)
{
    if (strValue.size() != 10 || strValue[0] != '0' || (strValue[1] != 'x' && strValue[1] != 'X'))
        return false;
    return std::all_of(strValue.begin() + 2, strValue.end(), [](char c) { return isxdigit((unsigned char)c); });
}

std::string ParseError(const TiXmlDocument& doc, const std::string& strWhat)
{
    std::string strError = strWhat + ": " + (doc.ErrorDesc() ? doc.ErrorDesc() : "cannot be parsed");
    // The line is added only when TinyXML reports one.
    if (doc.ErrorRow() > 0)
        strError += " (line " + std::to_string(doc.ErrorRow()) + ")";
    return strError;
}

// The entries of a parsed configuration; strPath names it in messages.
bool ReadConfigEntries(const TiXmlDocument& doc, const std::string& strPath, InstallConfigEntries& entries,
                       std::string& strError)
{
    // Child and ReadEntry write their message into strChild; each failure prefixes it with
    // strPath.
    std::string strChild;
    const TiXmlElement *pConfig, *pGlobal, *pImg, *pLang, *pInstall, *pFiles;
    if (!(pConfig = Child(&doc, "", "config", strChild)) || !(pGlobal = Child(pConfig, "config", "global", strChild)) ||
        !(pImg = Child(pGlobal, "config/global", "img", strChild))) {
        strError = strPath + ": " + strChild;
        return false;
    }
    // Reset only after the first three elements are found, so a later failure leaves entries
    // partly filled.
    entries = InstallConfigEntries();
    for (const char* pszImage : {"logo", "ico", "splash"}) {
        ConfigEntry entry;
        const TiXmlElement* pElement = Child(pImg, "config/global/img", pszImage, strChild);
        if (!pElement || !ReadEntry(pElement, std::string("config/global/img/") + pszImage, entry, strChild)) {
            strError = strPath + ": " + strChild;
            return false;
        }
        entries.images.push_back(entry);
    }
    if (!(pLang = Child(pGlobal, "config/global", "lang", strChild))) {
        strError = strPath + ": " + strChild;
        return false;
    }
    for (int i = 0; i < SETUP_LANG_COUNT; ++i) {
        const TiXmlElement* pElement = Child(pLang, "config/global/lang", LANGUAGE_TAGS[i], strChild);
        if (!pElement ||
            !ReadEntry(pElement, std::string("config/global/lang/") + LANGUAGE_TAGS[i], entries.languages[i],
                       strChild)) {
            strError = strPath + ": " + strChild;
            return false;
        }
    }
    const TiXmlElement* pUninstall = Child(pGlobal, "config/global", "uninstall", strChild);
    if (!pUninstall || !ReadEntry(pUninstall, "config/global/uninstall", entries.uninstaller, strChild) ||
        !(pInstall = Child(pConfig, "config", "install", strChild)) ||
        !(pFiles = Child(pInstall, "config/install", "files", strChild))) {
        strError = strPath + ": " + strChild;
        return false;
    }
    int nIndex = 0;
    // Every child element of files is an entry, whatever its tag. Positions count from 1, so the
    // second child with tag file is named "config/install/files/file[2]".
    for (const TiXmlElement* pFile = pFiles->FirstChildElement(); pFile; pFile = pFile->NextSiblingElement()) {
        ConfigEntry entry;
        std::string strWhere = std::string("config/install/files/") + pFile->Value() + "[" +
                               std::to_string(++nIndex) + "]";
        if (!ReadEntry(pFile, strWhere, entry, strChild)) {
            strError = strPath + ": " + strChild;
            return false;
        }
        entries.files.push_back(entry);
    }
    return true;
}

}  // namespace

bool ReadInstallConfig(const std::string& strPath, InstallConfigEntries& entries, std::string& strError)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(strPath.c_str())) {
        strError = ParseError(doc, strPath);
        return false;
    }
    return ReadConfigEntries(doc, strPath, entries, strError);
}

bool ReadInstallConfigText(const std::string& strText, const std::string& strWhat, InstallConfigEntries& entries,
                           std::string& strError)
{
    TiXmlDocument doc;
    doc.Parse(strText.c_str());
    if (doc.Error()) {
        strError = ParseError(doc, strWhat);
        return false;
    }
    return ReadConfigEntries(doc, strWhat, entries, strError);
}

bool CheckLanguageSource(const std::string& strPath, std::vector<std::string>& warnings, std::string& strError)
{
    // The bytes that will be signed, checked as the installer will load them.
    std::string strText;
    // Read as raw bytes, so the checks see exactly what will be signed.
    if (!ReadWholeFile(strPath, strText, strError))
        return false;
    TiXmlDocument doc;
    LanguageDocumentStatus status = CheckLanguageDocument(strText, doc);
    if (status != LANGDOC_OK) {
        strError = strPath + ": " + LanguageDocumentMessage(status, doc);
        return false;
    }
    const TiXmlElement* pConfig = doc.FirstChildElement("config");
    if (!pConfig) {
        strError = strPath + ": config is missing";
        return false;
    }
    // True only when both the table and the key exist; an empty element gives an empty string.
    auto text = [](const TiXmlElement* pTable, const char* pszKey, std::string& strValue) {
        const TiXmlElement* pKey = pTable ? pTable->FirstChildElement(pszKey) : nullptr;
        if (!pKey)
            return false;
        strValue = pKey->GetText() ? pKey->GetText() : "";
        return true;
    };
    const TiXmlElement* pStrings = pConfig->FirstChildElement("UIStringTable");
    const TiXmlElement* pProperties = pConfig->FirstChildElement("PropertyTable");
    const TiXmlElement* pPaths = pConfig->FirstChildElement("PathTable");
    const TiXmlElement* pConsts = pConfig->FirstChildElement("Const");
    std::string strValue;
    // A malformed Const value stops the build, while the missing keys below are only warnings.
    for (const char* pszKey : CONST_KEYS) {
        if (text(pConsts, pszKey, strValue) && !IsConstValue(strValue)) {
            strError = strPath + ": Const/" + pszKey + " is \"" + strValue +
                       "\", not 0x followed by eight hexadecimal digits";
            return false;
        }
    }
    for (const char* pszKey : STRING_KEYS) {
        if (!text(pStrings, pszKey, strValue))
            warnings.push_back(strPath + ": UIStringTable/" + pszKey + " is missing");
    }
    for (const char* pszKey : PATH_KEYS) {
        if (!text(pPaths, pszKey, strValue))
            warnings.push_back(strPath + ": PathTable/" + pszKey + " is missing");
    }
    // Every $(name) in a text must name a property, or the whole text comes out empty.
    for (const TiXmlElement* pKey = pStrings ? pStrings->FirstChildElement() : nullptr; pKey;
         pKey = pKey->NextSiblingElement()) {
        std::string strText = pKey->GetText() ? pKey->GetText() : "";
        size_t nPos = 0;
        // Each $(name) is looked up in PropertyTable, so "Hello $(User)" checks User. Scanning
        // resumes after the ")", and an unterminated "$(" ends the scan of that text.
        while ((nPos = strText.find("$(", nPos)) != std::string::npos) {
            size_t nEnd = strText.find(')', nPos);
            std::string strWhere = strPath + ": UIStringTable/" + pKey->Value();
            if (nEnd == std::string::npos) {
                warnings.push_back(strWhere + " has \"$(\" without \")\"");
                break;
            }
            std::string strName = strText.substr(nPos + 2, nEnd - nPos - 2);
            if (!text(pProperties, strName.c_str(), strValue))
                warnings.push_back(strWhere + " refers to the missing property " + strName);
            else if (strValue.size() > MAX_PROPERTY)
                warnings.push_back(strWhere + " refers to the property " + strName + ", longer than 127 bytes");
            nPos = nEnd + 1;
        }
    }
    return true;
}

bool BuildSetup(const SetupSources& sources, std::vector<std::string>& warnings, std::string& strError)
{
    // What signing needs is checked first, so a missing piece costs no work.
    const bool bSign = !sources.strSignCertPath.empty() || !sources.strSignKeyPath.empty();
    std::string strSigner;
    if (bSign) {
        if (sources.strSignCertPath.empty() || sources.strSignKeyPath.empty()) {
            strError = sources.strSignCertPath.empty() ? "a signing key needs its certificate (--sign-cert)"
                                                       : "a signing certificate needs its private key (--sign-key)";
            return false;
        }
        // access checks readability up front, and osslsigncode is located before anything is
        // built.
        const bool bCertReadable = access(sources.strSignCertPath.c_str(), R_OK) == 0;
        if (!bCertReadable || access(sources.strSignKeyPath.c_str(), R_OK) != 0) {
            strError = bCertReadable ? "cannot read the signing key '" + sources.strSignKeyPath + "'"
                                     : "cannot read the signing certificate '" + sources.strSignCertPath + "'";
            return false;
        }
        if (!FindOsslsigncode(strSigner, strError))
            return false;
    }

    // The key the installer checks with is the one that belongs to the signing key.
    std::string strPublicKey, strGiven;
    // The public key is derived from the private key; a given public key file must match it byte
    // for byte.
    if (!PublicKeyFileOf(sources.strPrivateKeyPath, strPublicKey, strError))
        return false;
    if (!sources.strPublicKeyPath.empty()) {
        if (!ReadWholeFile(sources.strPublicKeyPath, strGiven, strError))
            return false;
        if (strGiven != strPublicKey) {
            strError = sources.strPublicKeyPath + " does not belong to the private key " + sources.strPrivateKeyPath;
            return false;
        }
    }

    CPeImage image;
    if (!image.Load(sources.strStubPath, strError))
        return false;
    // The loader maps the package straight from the file only when its section starts
    // on a page; otherwise every start of Setup.exe reads all of it into memory first.
    if (image.FileAlignment() < LOADER_PAGE_SIZE) {
        char szAlignment[16];
        snprintf(szAlignment, sizeof(szAlignment), "0x%X", image.FileAlignment());
        // Only a warning: the build goes on.
        warnings.push_back(sources.strStubPath + " has a file alignment of " + szAlignment +
                           ", less than a page: Setup.exe will read its whole package into memory when it "
                           "starts (link the stub with --file-alignment 0x1000)");
    }

    InstallConfigEntries config;
    if (!ReadInstallConfig(sources.strConfigPath, config, strError))
        return false;
    for (int i = 0; i < SETUP_LANG_COUNT; ++i) {
        if (!CheckLanguageSource(sources.strLanguages[i], warnings, strError))
            return false;
    }

    PackageNode payload;
    if (!ScanFolder(sources.strPayloadDir, sources.nCodePage, payload, strError))
        return false;
    PackageNode root;
    root.bDirectory = true;
    // The payload root is renamed PackageFiles, so its files appear under "\PackageFiles\".
    PackageNode packageFiles = payload;
    packageFiles.strName = PACKAGE_ROOT;
    root.children.push_back(packageFiles);
    // Fails if the payload already has a file of that name.
    if (!AddFile(root, std::string("\\") + PACKAGE_ROOT + "\\" + CONFIG_NAME, sources.strConfigPath,
                 "the install configuration", strError))
        return false;

    // Language files are signed under the name the installer reads them by: the
    // file name of their destination (in the document's bytes, which the installer
    // takes as its ANSI code page), which the signature covers.
    CWorkDir work;
    if (!work.Create(sources.strOutPath, strError))
        return false;
    std::string strNames[SETUP_LANG_COUNT], strSigned[SETUP_LANG_COUNT];
    for (int i = 0; i < SETUP_LANG_COUNT; ++i) {
        const ConfigEntry& entry = config.languages[i];
        // Example: a dest of "\Lang\en.xml" signs under "en.xml"; a dest ending in a backslash
        // gives an empty name and is refused.
        strNames[i] = BaseName(entry.strDest, '\\');
        if (strNames[i].empty()) {
            strError = sources.strConfigPath + ": " + entry.strWhere + " has no file name in its dest \"" +
                       entry.strDest + "\"";
            return false;
        }
        // This file does not exist yet; the signing loop below writes it before WritePackage reads
        // it.
        strSigned[i] = work.Path() + "/" + LANGUAGE_TAGS[i] + ".signed";
        // The language file is placed at its src path, and refused if the payload already has that
        // path.
        if (!AddFile(root, entry.strSrc, strSigned[i], "the " + entry.strWhere + " language file", strError))
            return false;
    }
    SortTree(root);

    // Every entry the installer will extract must be in the package.
    std::vector<const ConfigEntry*> needed;
    // Images and install files must be present; language files were just added, and the
    // uninstaller entry is not checked here.
    for (const ConfigEntry& entry : config.images)
        needed.push_back(&entry);
    for (const ConfigEntry& entry : config.files)
        needed.push_back(&entry);
    for (const ConfigEntry* pEntry : needed) {
        if (!FindFile(root, pEntry->strSrc)) {
            strError = sources.strConfigPath + ": " + pEntry->strWhere + " names \"" + pEntry->strSrc +
                       "\", which the payload lacks (" +
                       PayloadHint(sources.strPayloadDir, pEntry->strSrc, sources.nCodePage) + ")";
            return false;
        }
    }

    for (int i = 0; i < SETUP_LANG_COUNT; ++i) {
        std::string strPlain, strContainer;
        // On failure the message is prefixed with the language source's path.
        if (!ReadWholeFile(sources.strLanguages[i], strPlain, strError) ||
            !BuildSignedLanguage(strPlain, strNames[i], sources.strPrivateKeyPath, sources.langOptions, strContainer,
                                 strError) ||
            !WriteWholeFile(strSigned[i], strContainer, strError)) {
            strError = sources.strLanguages[i] + ": " + strError;
            return false;
        }
    }

    // The package is written into the work folder, then read back so it can become a resource.
    std::string strPackagePath = work.Path() + "/CombineFile.combine", strPackage;
    if (!WritePackage(root, strPackagePath, strError) || !ReadWholeFile(strPackagePath, strPackage, strError))
        return false;

    // The uninstaller is made from the stub before Setup.exe's own resources go in.
    std::string strUninstaller;
    if (!BuildUninstallerImage(image, root, config, strPublicKey, sources, strSigner, work.Path(), strUninstaller,
                               strError))
        return false;

    // All three go into one type, each language neutral, replacing any of the stub's entries with
    // the same IDs.
    image.SetResource(PeResourceKey::Id(SETUP_RESOURCE_TYPE), PeResourceKey::Id(SETUP_PACKAGE_ID), strPackage);
    image.SetResource(PeResourceKey::Id(SETUP_RESOURCE_TYPE), PeResourceKey::Id(SETUP_PUBLIC_KEY_ID), strPublicKey);
    image.SetResource(PeResourceKey::Id(SETUP_RESOURCE_TYPE), PeResourceKey::Id(SETUP_UNINSTALLER_ID), strUninstaller);
    if (!bSign)
        return image.Save(sources.strOutPath, strError);

    // The signature covers the finished image, so signing comes last; the signed file
    // takes the output's place only when osslsigncode succeeded.
    std::string strImage, strUnsigned = work.Path() + "/unsigned.exe", strSignedExe = work.Path() + "/signed.exe";
    // The timestamp passed to signing is the same u8UnixTime used for the language files.
    if (!image.Build(strImage, strError) || !WriteWholeFile(strUnsigned, strImage, strError) ||
        !SignAuthenticode(strSigner, strUnsigned, strSignedExe, sources.strSignCertPath, sources.strSignKeyPath,
                          sources.langOptions.u8UnixTime, strError))
        return false;
    // On failure the signed file stays in the work folder and is removed with it.
    if (rename(strSignedExe.c_str(), sources.strOutPath.c_str()) != 0) {
        strError = "cannot write " + sources.strOutPath;
        return false;
    }
    return true;
}
