/*
 * Builds the three YAML files of a package manager manifest for Setup.exe. MakePackageManifest
 * reads the product name, publisher, version and product code from the English language document
 * through CLanguageTexts. It checks them and the options against the schema's limits, then takes
 * the package identifier from the options or derives it. It resets strInstallerSha256 to empty, so
 * the caller must fill it, in the upper-case form FileSha256 gives, before ManifestFiles or
 * WritePackageManifest turn the struct into text.
 */
#include "tools/pack/PackageManifest.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "crypto/Sha256.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/LanguageTexts.h"
#include "tools/pack/YamlWriter.h"

namespace {

const char MANIFEST_VERSION[] = "1.9.0";
// The only locale written: it names the locale file and is the version file's DefaultLocale,
// matching the English document the values come from.
const char LOCALE[] = "en-US";
// What Setup.exe writes, and how long its buffers are (engine/RegistryEntry.cpp).
const size_t TEXT_CHARS = 255;
// This prefix has 52 characters, which leaves 203 UTF-16 units for the product code under the 255
// bound below.
const char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
const size_t MAX_UNINSTALL_KEY = 255;
const size_t MAX_ID_PART = 32;
const size_t MAX_ID_PARTS = 8;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts 1. It
// assumes valid UTF-8, which the callers check first.
size_t CodePoints(const std::string& strUtf8)
{
    size_t n = 0;
    for (unsigned char c : strUtf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool HasControl(const std::string& strUtf8)
{
    for (unsigned char c : strUtf8) {
        if (c < 0x20)
            return true;
    }
    return false;
}

// White space as the schema's \s counts it (the validators' Unicode classes).
bool IsSpace(uint32_t u4Code)
{
    return u4Code == ' ' || (u4Code >= 0x09 && u4Code <= 0x0D) || (u4Code >= 0x1C && u4Code <= 0x1F) ||
           u4Code == 0x85 || u4Code == 0xA0 || u4Code == 0x1680 || (u4Code >= 0x2000 && u4Code <= 0x200A) ||
           u4Code == 0x2028 || u4Code == 0x2029 || u4Code == 0x202F || u4Code == 0x205F || u4Code == 0x3000;
}

bool IsAllowedInIdPart(uint32_t u4Code)
{
    return u4Code >= 0x20 && !IsSpace(u4Code) && !strchr(".\\/:*?\"<>|", (int)u4Code);
}

// A value's length against the schema's bounds, in characters.
bool CheckLength(const char* pszField, const std::string& strValue, size_t nMin, size_t nMax, std::string& strError)
{
    size_t n = CodePoints(strValue);
    if (n >= nMin && n <= nMax)
        return true;
    // Example: a 2-character product name yields "the product name "Ab" must have 3 to 256
    // characters in the manifest".
    strError = std::string(pszField) + " \"" + strValue + "\" must have " + std::to_string(nMin) + " to " +
               std::to_string(nMax) + " characters in the manifest";
    return false;
}

std::string VersionFile(const PackageManifest& m)
{
    CYamlWriter y;
    y.Comment("The version file of the package manager manifest, made by vantor-pack.");
    // PackageIdentifier and PackageVersion repeat in each of the three files and all come from the
    // same struct, so the files agree on them.
    y.Scalar(0, "PackageIdentifier", m.strPackageId);
    y.Scalar(0, "PackageVersion", m.strVersion);
    y.Scalar(0, "DefaultLocale", LOCALE);
    y.Scalar(0, "ManifestType", "version");
    y.Scalar(0, "ManifestVersion", MANIFEST_VERSION);
    return y.Text();
}

std::string LocaleFile(const PackageManifest& m)
{
    CYamlWriter y;
    y.Comment("The default locale file of the package manager manifest, made by vantor-pack.");
    y.Scalar(0, "PackageIdentifier", m.strPackageId);
    y.Scalar(0, "PackageVersion", m.strVersion);
    y.Scalar(0, "PackageLocale", LOCALE);
    y.Scalar(0, "Publisher", m.strPublisher);
    y.Scalar(0, "PackageName", m.strProductName);
    y.Scalar(0, "License", m.strLicense);
    // The language documents have no description of the product: its name stands in.
    y.Scalar(0, "ShortDescription", m.strProductName);
    y.Scalar(0, "ManifestType", "defaultLocale");
    y.Scalar(0, "ManifestVersion", MANIFEST_VERSION);
    return y.Text();
}

std::string InstallerFile(const PackageManifest& m)
{
    CYamlWriter y;
    y.Comment("The installer file of the package manager manifest, made by vantor-pack.");
    y.Scalar(0, "PackageIdentifier", m.strPackageId);
    y.Scalar(0, "PackageVersion", m.strVersion);
    y.Scalar(0, "InstallerType", "exe");
    y.Scalar(0, "Scope", "machine");
    y.Open(0, "InstallerSwitches");
    y.Scalar(1, "Silent", "/QUIET");
    y.Scalar(1, "SilentWithProgress", "/SILENT");
    // Setup.exe's exit codes (README): 3010 is done, with a restart to finish.
    y.Open(0, "InstallerSuccessCodes");
    y.ItemNumber(0, 3010);
    y.Open(0, "ExpectedReturnCodes");
    // Each code opens one list item with its ReturnResponse one level deeper: 1602
    // cancelledByUser, 1618 installInProgress, 1638 downgrade.
    const struct {
        int nCode;
        const char* pszResponse;
    } codes[] = {{1602, "cancelledByUser"}, {1618, "installInProgress"}, {1638, "downgrade"}};
    for (const auto& c : codes) {
        y.ItemNumber(0, "InstallerReturnCode", c.nCode);
        y.Scalar(1, "ReturnResponse", c.pszResponse);
    }
    y.Scalar(0, "UpgradeBehavior", "install");
    y.Scalar(0, "ProductCode", m.strProductCode);
    y.Open(0, "AppsAndFeaturesEntries");
    y.Item(0, "DisplayName", m.strProductName);
    y.Scalar(1, "Publisher", m.strPublisher);
    y.Scalar(1, "DisplayVersion", m.strVersion);
    y.Scalar(1, "ProductCode", m.strProductCode);
    y.Scalar(0, "ElevationRequirement", "elevatesSelf");
    y.Open(0, "Installers");
    y.Item(0, "Architecture", "x86");
    y.Scalar(1, "InstallerUrl", m.strInstallerUrl);
    // Written as the struct holds it; it is empty unless set after MakePackageManifest.
    y.Scalar(1, "InstallerSha256", m.strInstallerSha256);
    y.Scalar(0, "ManifestType", "installer");
    y.Scalar(0, "ManifestVersion", MANIFEST_VERSION);
    return y.Text();
}

}  // namespace

bool IsValidPackageId(const std::string& strId)
{
    // Inputs over 128 bytes, or not valid UTF-8, are refused before the walk, which relies on
    // valid UTF-8.
    if (strId.size() > 128 || !IsValidUtf8(strId))
        return false;
    size_t nParts = 1, nPartLength = 0, nPos = 0;
    while (nPos < strId.size()) {
        uint32_t u4Code = NextCodePoint(strId, nPos);
        if (u4Code == '.') {
            if (nPartLength == 0)
                return false;
            ++nParts;
            nPartLength = 0;
        } else if (!IsAllowedInIdPart(u4Code) || ++nPartLength > MAX_ID_PART) {
            return false;
        }
    }
    // nPartLength > 0 refuses a trailing dot. Example: "Vantor.Setup" ends with nParts 2 and a
    // last part of 5, so it passes. "Vantor" has one part and fails.
    return nPartLength > 0 && nParts >= 2 && nParts <= MAX_ID_PARTS && CodePoints(strId) <= 128;
}

bool DerivePackageId(const std::string& strPublisher, const std::string& strProductName, std::string& strId,
                     std::string& strError)
{
    strId.clear();
    for (const std::string* pText : {&strPublisher, &strProductName}) {
        std::string strPart;
        size_t nPos = 0, nLength = 0;
        // Keeps the bytes of each allowed code point and stops once 32 are kept. Dots are refused
        // too, so each text gives one part and the result has two. Example: "Vantor Soft, Inc."
        // gives "VantorSoft,Inc", and "Vantor Setup 2" gives "VantorSetup2", joined as
        // "VantorSoft,Inc.VantorSetup2".
        while (nPos < pText->size() && nLength < MAX_ID_PART) {
            size_t nStart = nPos;
            if (IsAllowedInIdPart(NextCodePoint(*pText, nPos))) {
                strPart.append(*pText, nStart, nPos - nStart);
                ++nLength;
            }
        }
        if (strPart.empty()) {
            strError = "no package identifier can be made of \"" + *pText + "\": give one with --package-id";
            return false;
        }
        strId += (strId.empty() ? "" : ".") + strPart;
    }
    return true;
}

bool MakePackageManifest(const std::string& strEnglishDocument, const std::string& strWhat,
                         const ManifestOptions& options, PackageManifest& manifest, std::string& strError)
{
    if (options.strInstallerUrl.empty()) {
        strError = "--installer-url is missing: the manifest must say where Setup.exe is downloaded from";
        return false;
    }
    CLanguageTexts texts;
    if (!texts.Load(strEnglishDocument, strWhat, strError))
        return false;
    // Resetting clears any values from an earlier use, the SHA-256 included.
    manifest = PackageManifest();
    const struct {
        const char* pszKey;
        std::string* pValue;
    } keys[] = {{"IDS_PRODUCT_NAME", &manifest.strProductName},
                {"IDS_PUBLISHER", &manifest.strPublisher},
                {"IDS_VERSION", &manifest.strVersion},
                {"IDS_PRODUCT_CODE", &manifest.strProductCode}};
    // Each text is read as Setup.exe reads it, within its 255-character buffer, straight into its
    // field. The first failure stops with the CLanguageTexts reason plus its effect on the entry.
    for (const auto& k : keys) {
        std::string strReason;
        if (!texts.String(k.pszKey, TEXT_CHARS, *k.pValue, strReason)) {
            strError = strReason + " (Setup.exe would write an empty value into its Add/Remove Programs entry)";
            return false;
        }
        // The length checks below count code points, which is only right for valid UTF-8.
        if (!IsValidUtf8(*k.pValue)) {
            strError = strWhat + ": UIStringTable/" + k.pszKey + " is not valid UTF-8";
            return false;
        }
    }
    manifest.strLicense = options.strLicense;
    manifest.strInstallerUrl = options.strInstallerUrl;

    // Setup.exe writes no entry for a product code that is not a plain key name.
    const std::string& strCode = manifest.strProductCode;
    // Example: the 52-character prefix plus a code of 203 UTF-16 units makes 255 and passes, while
    // 204 units fail.
    if (strCode.empty() || strCode.find("..") != std::string::npos || strCode.find_first_of(":\\/") != std::string::npos ||
        strlen(UNINSTALL_KEY) + Utf16Length(strCode) > MAX_UNINSTALL_KEY) {
        strError = strWhat + ": the product code \"" + strCode +
                   "\" is no key name Setup.exe writes an uninstall entry under (empty, too long, or with .. : \\ /)";
        return false;
    }
    const std::string& strVersion = manifest.strVersion;
    if (HasControl(strVersion) || strVersion.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        strError = "the version \"" + strVersion + "\" has a character the manifest forbids (\\ / : * ? \" < > | or a "
                   "control character)";
        return false;
    }
    // The schema's pattern: http:// or https:// (in any case) and at least one more character.
    const std::string& strUrl = manifest.strInstallerUrl;
    size_t nScheme = strUrl.find("://");
    bool bHttp = nScheme != std::string::npos && strncasecmp(strUrl.c_str(), "http", 4) == 0 &&
                 (nScheme == 4 || (nScheme == 5 && (strUrl[4] == 's' || strUrl[4] == 'S')));
    if (!bHttp || strUrl.size() == nScheme + 3 || HasControl(strUrl) || strUrl.find(' ') != std::string::npos ||
        !IsValidUtf8(strUrl)) {
        strError = "--installer-url \"" + strUrl + "\" is no http:// or https:// address";
        return false;
    }
    // The license comes from the options, not from the document texts checked above.
    if (!IsValidUtf8(manifest.strLicense)) {
        strError = "--license is not valid UTF-8";
        return false;
    }
    // The first failing bound sets strError and the later ones are skipped.
    if (!CheckLength("the licence", manifest.strLicense, 3, 512, strError) ||
        !CheckLength("the product name", manifest.strProductName, 3, 256, strError) ||
        !CheckLength("the publisher", manifest.strPublisher, 2, 256, strError) ||
        !CheckLength("the version", strVersion, 1, 128, strError) ||
        !CheckLength("the installer URL", strUrl, 1, 2048, strError))
        return false;

    // With no --package-id the identifier is derived from the publisher and product name already
    // checked above.
    if (options.strPackageId.empty())
        return DerivePackageId(manifest.strPublisher, manifest.strProductName, manifest.strPackageId, strError);
    if (!IsValidPackageId(options.strPackageId)) {
        strError = "--package-id \"" + options.strPackageId + "\" is no package identifier: two to eight parts of 1 "
                   "to 32 characters joined by dots, without blanks or \\ / : * ? \" < > |";
        return false;
    }
    manifest.strPackageId = options.strPackageId;
    return true;
}

// Reads the whole file into memory and hashes it in one update. %02X turns each of the 32 digest
// bytes into two upper-case digits, 64 in all, and szByte holds two digits and the terminator.
bool FileSha256(const std::string& strPath, std::string& strHex, std::string& strError)
{
    std::string strData;
    if (!ReadWholeFile(strPath, strData, strError))
        return false;
    Sha256State state;
    uint8_t abDigest[SHA256_DIGEST_SIZE];
    Sha256Init(state, nullptr);
    Sha256Update(state, (const uint8_t*)strData.data(), strData.size());
    Sha256Final(state, abDigest);
    strHex.clear();
    for (uint8_t b : abDigest) {
        char szByte[3];
        snprintf(szByte, sizeof(szByte), "%02X", b);
        strHex += szByte;
    }
    return true;
}

// For "Vantor.Setup" the files are Vantor.Setup.yaml, Vantor.Setup.locale.en-US.yaml and
// Vantor.Setup.installer.yaml, in that order.
std::vector<ManifestFile> ManifestFiles(const PackageManifest& manifest)
{
    const std::string& strId = manifest.strPackageId;
    return {{strId + ".yaml", VersionFile(manifest)},
            {strId + ".locale." + LOCALE + ".yaml", LocaleFile(manifest)},
            {strId + ".installer.yaml", InstallerFile(manifest)}};
}

bool WritePackageManifest(const PackageManifest& manifest, const std::string& strDir, std::string& strError)
{
    // EEXIST lets an existing folder be reused. Only the last folder is made, so its parent must
    // exist.
    if (mkdir(strDir.c_str(), 0777) != 0 && errno != EEXIST) {
        strError = "cannot make the folder '" + strDir + "': " + strerror(errno);
        return false;
    }
    for (const ManifestFile& file : ManifestFiles(manifest)) {
        // The first failed write stops the loop, and the files written before it remain.
        if (!WriteWholeFile(strDir + "/" + file.strName, file.strText, strError))
            return false;
    }
    return true;
}
