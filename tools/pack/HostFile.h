// Whole-file reads and writes of the packager, with one-line reasons on failure.
#pragma once

#include <string>

bool ReadWholeFile(const std::string& strPath, std::string& strData, std::string& strError);
// A failed write removes what was partly written.
bool WriteWholeFile(const std::string& strPath, const std::string& strData, std::string& strError);
