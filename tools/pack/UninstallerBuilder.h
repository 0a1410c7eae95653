// The uninstaller that Setup.exe carries and installs as Uninstall.exe: the installer
// stub with a package of only what a removal reads (the install configuration, the
// pictures and the language files, none of the product's files), the public key that
// checks the language files, and a marker resource that tells the program it is an
// uninstaller. It is signed like Setup.exe, and goes into Setup.exe as a resource.
#pragma once

#include <set>
#include <string>

#include "tools/pack/PackageWriter.h"
#include "tools/pack/PeResources.h"
#include "tools/pack/SetupBuilder.h"

// Resources of type 256: the marker in the uninstaller, the uninstaller in Setup.exe.
const unsigned short SETUP_UNINSTALLER_MARKER_ID = 166;
const unsigned short SETUP_UNINSTALLER_ID = 167;
// The marker's bytes; the installer looks only for the resource.
extern const char SETUP_UNINSTALLER_MARKER[];

// The package paths the uninstaller's package keeps: the configuration, its pictures
// and its language files.
std::set<std::string> UninstallerPackagePaths(const InstallConfigEntries& config);

// The file entries of setupRoot whose package paths are in keep, in the same folders;
// folders left without entries are dropped.
PackageNode UninstallerPackageTree(const PackageNode& setupRoot, const std::set<std::string>& keep);

// The uninstaller's image made from the stub: its package written in strWorkDir, the
// public key and the marker set; signed with osslsigncode (strSigner) when sources asks
// for Authenticode, in the same way and at the same time as Setup.exe.
bool BuildUninstallerImage(const CPeImage& stub, const PackageNode& setupRoot, const InstallConfigEntries& config,
                           const std::string& strPublicKey, const SetupSources& sources, const std::string& strSigner,
                           const std::string& strWorkDir, std::string& strImage, std::string& strError);
