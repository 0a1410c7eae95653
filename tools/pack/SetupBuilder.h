// Makes a runnable Setup.exe: the payload folder, the install configuration and
// the three signed language files become one combined package, which goes into a
// copy of the installer stub as resource 164 of type 256, next to the public key
// that checks the language files (resource 165 of type 256), and the uninstaller that
// the installation puts in place (resource 167, see UninstallerBuilder.h).
#pragma once

#include <string>
#include <vector>

#include "tools/pack/LangSigner.h"

// Languages in the order of the configuration's global/lang element.
enum SetupLanguage { SETUP_LANG_CN = 0, SETUP_LANG_TC = 1, SETUP_LANG_EN = 2, SETUP_LANG_COUNT = 3 };

const unsigned short SETUP_RESOURCE_TYPE = 256;
const unsigned short SETUP_PACKAGE_ID = 164;
const unsigned short SETUP_PUBLIC_KEY_ID = 165;

struct SetupSources {
    std::string strPayloadDir;  // its content becomes \PackageFiles\... in the package
    std::string strConfigPath;  // InstallConfig.xml, stored as \PackageFiles\InstallConfig.xml
    std::string strLanguages[SETUP_LANG_COUNT];  // plain language documents: cn, tc, en
    std::string strPrivateKeyPath;
    // Optional: when given, it must be the public key file of the private key (the
    // one the installer was built with); the resource holds the derived key anyway.
    std::string strPublicKeyPath;
    std::string strStubPath;
    std::string strOutPath;
    unsigned int nCodePage = 936;  // the target's ANSI code page, for names in the package
    // RC4 keys and time stamp of the language files; by default derived from the
    // inputs and fixed, so the same inputs give the same Setup.exe byte for byte.
    LangSignOptions langOptions;
    // Authenticode signing with osslsigncode, both or neither: the certificate and its
    // private key. The signing time is langOptions.u8UnixTime.
    std::string strSignCertPath;
    std::string strSignKeyPath;
};

// One entry the configuration names: where it is read from and what it is for.
struct ConfigEntry {
    std::string strWhere;  // "global/img/logo", "install/files/file[3]"
    std::string strSrc;    // attribute bytes as the document holds them
    std::string strDest;
};

// Indexes of InstallConfigEntries::images, in the document's order.
enum ConfigImage { LOGO_IMAGE, ICON_IMAGE, SPLASH_IMAGE };

struct InstallConfigEntries {
    std::vector<ConfigEntry> images;     // logo, ico, splash
    ConfigEntry languages[SETUP_LANG_COUNT];
    ConfigEntry uninstaller;
    std::vector<ConfigEntry> files;
};

// Reads the configuration the way the installer's parser does and fails where it
// would: every required element, and src and dest on every entry.
bool ReadInstallConfig(const std::string& strPath, InstallConfigEntries& entries, std::string& strError);
// The same for a configuration held in memory (the one inside a package); strWhat names it.
bool ReadInstallConfigText(const std::string& strText, const std::string& strWhat, InstallConfigEntries& entries,
                           std::string& strError);

// Checks a plain language document: it must pass the installer's own check
// (config/LanguageDocument.h: it parses, starts with its XML declaration, names an
// encoding the installer knows) and have a config root with well-formed constants.
// Keys the installer asks for that the document lacks, and property references
// without a property, are returned as warnings: the installer then shows empty texts.
bool CheckLanguageSource(const std::string& strPath, std::vector<std::string>& warnings, std::string& strError);

// The whole command. Warnings (see CheckLanguageSource) are returned, not fatal.
// Signing, when asked for, is the last step; on any failure no output is written.
bool BuildSetup(const SetupSources& sources, std::vector<std::string>& warnings, std::string& strError);
