// Writes a combined package: every directory's content first (files' bytes and
// subdirectories' blocks), then its entry records, its base and its count; the
// package ends with the signature text and its length. Entries of a directory are
// written in byte order of their stored names, so the output is deterministic.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct PackageNode {
    std::string strName;        // stored bytes (already in the target code page)
    bool bDirectory = false;
    std::string strSourcePath;  // host file to copy, for a file without inline data
    std::string strData;        // inline bytes, used when strSourcePath is empty
    std::vector<PackageNode> children;
};

// Folders nest at most this deep below the root: the installer reads no deeper.
const int kMaxPackageDepth = 64;

// Builds the tree of a host folder; names are converted to nCodePage.
bool ScanFolder(const std::string& strFolder, unsigned int nCodePage, PackageNode& root, std::string& strError);

// Writes the package of root's children to strOutPath.
bool WritePackage(const PackageNode& root, const std::string& strOutPath, std::string& strError);
