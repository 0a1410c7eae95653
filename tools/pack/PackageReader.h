// Reads a combined package's file list on the host, the way the installer does:
// from the end, depth-first, every list in reverse storage order.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct PackageEntry {
    std::string strPath;  // "\dir\name" (stored bytes, not converted)
    uint32_t u4Offset = 0;
    uint32_t u4Size = 0;
};

bool ReadPackageList(const std::string& strPath, std::vector<PackageEntry>& entries, std::string& strError);
// The same for a package held in memory; strWhat names it in messages.
bool ReadPackageListOf(const std::string& strPackage, const std::string& strWhat, std::vector<PackageEntry>& entries,
                       std::string& strError);
