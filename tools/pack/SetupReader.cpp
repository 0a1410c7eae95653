/*
 * Opens a finished Setup.exe and returns one language document from it, verified as the installer
 * would verify it. It reads the whole file, finds the package and public key resources, and parses
 * the key. It then lists the package, takes the install configuration from it, and looks up the
 * language entry there. That entry's source file is opened as a signed container with the public
 * key, under the file name of its destination, and the plain text is cut out of the opened buffer.
 */
#include "tools/pack/SetupReader.h"

#include <stdint.h>

#include <vector>

#include "crypto/PublicKey.h"
#include "crypto/SignedContainer.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/PackageReader.h"
#include "tools/pack/PeResources.h"

namespace {

const char CONFIG_PATH[] = "\\PackageFiles\\InstallConfig.xml";

// The bytes of the package entry at strPath ("\PackageFiles\..."), compared as stored.
bool EntryBytes(const std::string& strPackage, const std::vector<PackageEntry>& entries, const std::string& strPath,
                const std::string& strWhat, std::string& strBytes, std::string& strError)
{
    for (const PackageEntry& entry : entries) {
        if (entry.strPath != strPath)
            continue;
        // The sum is taken in 64 bits so that a large offset cannot wrap around: offset 0xFFFFFFF0
        // plus size 0x20 would come to 0x10 in 32 bits and pass the check.
        if ((uint64_t)entry.u4Offset + entry.u4Size > strPackage.size()) {
            strError = strWhat + ": the package's entry " + strPath + " runs past its end";
            return false;
        }
        strBytes = strPackage.substr(entry.u4Offset, entry.u4Size);
        return true;
    }
    strError = strWhat + ": the package has no " + strPath;
    return false;
}

}  // namespace

bool ReadSetupLanguage(const std::string& strSetupPath, SetupLanguage language, std::string& strDocument,
                       std::string& strError)
{
    std::string strImage;
    if (!ReadWholeFile(strSetupPath, strImage, strError))
        return false;
    CPeImage image;
    if (!image.LoadForReading(strImage, strSetupPath, strError))
        return false;
    const PeResource* pPackage =
        image.Find(PeResourceKey::Id(SETUP_RESOURCE_TYPE), PeResourceKey::Id(SETUP_PACKAGE_ID));
    const PeResource* pKey = image.Find(PeResourceKey::Id(SETUP_RESOURCE_TYPE), PeResourceKey::Id(SETUP_PUBLIC_KEY_ID));
    // When both resources are missing, the message names the package.
    if (!pPackage || !pKey) {
        strError = strSetupPath + " is not a Setup.exe made by vantor-pack (no " +
                   (pPackage ? "public key" : "package") + " resource)";
        return false;
    }
    PublicKey key;
    if (!ParsePublicKey((const uint8_t*)pKey->strData.data(), pKey->strData.size(), key)) {
        strError = strSetupPath + ": its public key resource is damaged";
        return false;
    }

    const std::string& strPackage = pPackage->strData;
    std::vector<PackageEntry> entries;
    std::string strConfig;
    InstallConfigEntries config;
    if (!ReadPackageListOf(strPackage, strSetupPath + ": its package", entries, strError) ||
        !EntryBytes(strPackage, entries, CONFIG_PATH, strSetupPath, strConfig, strError) ||
        !ReadInstallConfigText(strConfig, strSetupPath + ": " + CONFIG_PATH, config, strError))
        return false;

    // The file is signed under the name of its destination, in the document's bytes.
    const ConfigEntry& entry = config.languages[language];
    // With no backslash in dest, rfind gives npos and npos + 1 wraps to 0, so the whole dest
    // becomes the name; "a\\Lang\\en.xml" gives "en.xml".
    std::string strName = entry.strDest.substr(entry.strDest.rfind('\\') + 1), strFile;
    if (!EntryBytes(strPackage, entries, entry.strSrc, strSetupPath, strFile, strError))
        return false;
    uint32_t u4Plain = 0;
    // An empty file is reported as too short without being opened.
    SignedStatus status = strFile.empty()
                              ? SIGNED_TOO_SHORT
                              : OpenSignedContainer((uint8_t*)&strFile[0], strFile.size(),
                                                    (const uint8_t*)strName.data(), (uint32_t)strName.size(), key,
                                                    u4Plain);
    if (status != SIGNED_OK) {
        strError = strSetupPath + ": " + entry.strSrc + ": " + SignedStatusText(status);
        return false;
    }
    // The container is opened in strFile's own buffer, so the u4Plain plain bytes are taken from
    // there, just past the SIGNED_HEADER_SIZE header.
    strDocument = strFile.substr(SIGNED_HEADER_SIZE, u4Plain);
    return true;
}
