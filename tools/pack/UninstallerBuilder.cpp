/*
 * Builds the Uninstall.exe image from the installer stub. It first collects the package paths a
 * removal needs from the install configuration. It then prunes Setup's package tree to those paths
 * and writes the result as a package file in the work folder. That file is read back and set as a
 * resource in a copy of the stub, next to the public key and the marker. Authenticode signing,
 * when asked for, goes through unsigned and signed files in the same work folder.
 */
#include "tools/pack/UninstallerBuilder.h"

#include "tools/pack/Authenticode.h"
#include "tools/pack/HostFile.h"

const char SETUP_UNINSTALLER_MARKER[] = "uninstaller";

namespace {

const char CONFIG_PATH[] = "\\PackageFiles\\InstallConfig.xml";

// strPrefix is the folder's package path ("" for the root).
PackageNode KeepEntries(const PackageNode& dir, const std::string& strPrefix, const std::set<std::string>& keep)
{
    PackageNode kept;
    kept.strName = dir.strName;
    kept.bDirectory = true;
    for (const PackageNode& child : dir.children) {
        // The root's prefix is "", so paths come out as "\\PackageFiles\\InstallConfig.xml", the
        // same form the configuration's src attributes use.
        const std::string strPath = strPrefix + "\\" + child.strName;
        if (child.bDirectory) {
            PackageNode sub = KeepEntries(child, strPath, keep);
            // This drops folders left empty at every depth, so a folder that held only product
            // files disappears.
            if (!sub.children.empty())
                kept.children.push_back(sub);
        } else if (keep.count(strPath)) {
            kept.children.push_back(child);
        }
    }
    return kept;
}

}  // namespace

std::set<std::string> UninstallerPackagePaths(const InstallConfigEntries& config)
{
    // Being a set, paths named twice (two languages sharing one file) are kept once.
    std::set<std::string> paths = {CONFIG_PATH};
    // The logo and the icon; the splash picture belongs to the installation's language
    // dialog alone.
    for (size_t i = 0; i < config.images.size(); ++i) {
        // Only index SPLASH_IMAGE is skipped; every other picture the configuration lists stays.
        if (i != SPLASH_IMAGE)
            paths.insert(config.images[i].strSrc);
    }
    for (const ConfigEntry& entry : config.languages)
        paths.insert(entry.strSrc);
    return paths;
}

PackageNode UninstallerPackageTree(const PackageNode& setupRoot, const std::set<std::string>& keep)
{
    return KeepEntries(setupRoot, "", keep);
}

bool BuildUninstallerImage(const CPeImage& stub, const PackageNode& setupRoot, const InstallConfigEntries& config,
                           const std::string& strPublicKey, const SetupSources& sources, const std::string& strSigner,
                           const std::string& strWorkDir, std::string& strImage, std::string& strError)
{
    const PackageNode root = UninstallerPackageTree(setupRoot, UninstallerPackagePaths(config));
    std::string strPackagePath = strWorkDir + "/Uninstall.combine", strPackage;
    // The package is made as a file and read back, because WritePackage writes to a path.
    if (!WritePackage(root, strPackagePath, strError) || !ReadWholeFile(strPackagePath, strPackage, strError))
        return false;

    // The stub is copied, so the caller's image stays free of these resources.
    CPeImage image = stub;
    const PeResourceKey type = PeResourceKey::Id(SETUP_RESOURCE_TYPE);
    image.SetResource(type, PeResourceKey::Id(SETUP_PACKAGE_ID), strPackage);
    image.SetResource(type, PeResourceKey::Id(SETUP_PUBLIC_KEY_ID), strPublicKey);
    image.SetResource(type, PeResourceKey::Id(SETUP_UNINSTALLER_MARKER_ID), SETUP_UNINSTALLER_MARKER);
    if (!image.Build(strImage, strError))
        return false;
    // Only the certificate path is checked here; the certificate and its key are given both or
    // neither.
    if (sources.strSignCertPath.empty())
        return true;

    std::string strUnsigned = strWorkDir + "/Uninstall.unsigned.exe", strSigned = strWorkDir + "/Uninstall.signed.exe";
    if (!WriteWholeFile(strUnsigned, strImage, strError) ||
        !SignAuthenticode(strSigner, strUnsigned, strSigned, sources.strSignCertPath, sources.strSignKeyPath,
                          sources.langOptions.u8UnixTime, strError)) {
        // Errors from writing or signing both get this prefix, so they point to the uninstaller
        // step.
        strError = "the uninstaller: " + strError;
        return false;
    }
    return ReadWholeFile(strSigned, strImage, strError);
}
