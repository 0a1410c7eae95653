// The manifest that the Windows package manager's community repository takes for a
// Setup.exe: manifest version 1.9.0, as three YAML files in one folder,
//   <PackageIdentifier>.yaml                  the version file
//   <PackageIdentifier>.locale.en-US.yaml     the default locale, English
//   <PackageIdentifier>.installer.yaml        the installer: switches, exit codes, SHA-256,
//                                             and the Add/Remove Programs entry Setup.exe writes
// Its values come from the English language document, read as the installer reads it,
// so the entry named here is the one an English installation writes (engine/RegistryEntry.cpp).
#pragma once

#include <string>
#include <vector>

struct ManifestOptions {
    std::string strInstallerUrl;            // where the repository downloads Setup.exe: required
    std::string strPackageId;               // empty: made from the publisher and product name
    std::string strLicense = "Proprietary";
};

struct PackageManifest {
    std::string strPackageId;
    std::string strVersion;      // IDS_VERSION: PackageVersion and DisplayVersion
    std::string strPublisher;    // IDS_PUBLISHER
    std::string strProductName;  // IDS_PRODUCT_NAME: PackageName, DisplayName, ShortDescription
    std::string strProductCode;  // IDS_PRODUCT_CODE: the uninstall entry's key name
    std::string strLicense;
    std::string strInstallerUrl;
    std::string strInstallerSha256;  // upper-case hexadecimal
};

struct ManifestFile {
    std::string strName;
    std::string strText;
};

// Fills everything but the SHA-256 from the English language document (plain XML) and
// the options, and checks each value against what the schema allows. A missing
// installer URL, a text the installer would leave empty, or a value the schema refuses
// fails with a one-line reason.
bool MakePackageManifest(const std::string& strEnglishDocument, const std::string& strWhat,
                         const ManifestOptions& options, PackageManifest& manifest, std::string& strError);

// The package identifier made of the publisher and product name: each without the
// characters the schema forbids in a part (dots, white space, \ / : * ? " < > |,
// control characters) and cut to 32 characters. False when a part comes out empty.
bool DerivePackageId(const std::string& strPublisher, const std::string& strProductName, std::string& strId,
                     std::string& strError);
// True when strId matches the schema's pattern: two to eight parts of 1 to 32
// allowed characters, joined by dots, at most 128 characters.
bool IsValidPackageId(const std::string& strId);

// Upper-case hexadecimal SHA-256 of a file.
bool FileSha256(const std::string& strPath, std::string& strHex, std::string& strError);

std::vector<ManifestFile> ManifestFiles(const PackageManifest& manifest);
// Writes the three files into strDir, making it when missing.
bool WritePackageManifest(const PackageManifest& manifest, const std::string& strDir, std::string& strError);
