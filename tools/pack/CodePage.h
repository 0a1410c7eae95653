// Conversion of UTF-8 names (as the host's file system has them) to and from a
// Windows code page, for the names stored in a package.
#pragma once

#include <string>

// Windows code page number to the host converter's name; empty when unknown.
std::string CodePageName(unsigned int nCodePage);

// Converts; false (with a reason) when a character has no form in the target.
bool Utf8ToCodePage(const std::string& strUtf8, unsigned int nCodePage, std::string& strOut, std::string& strError);
bool CodePageToUtf8(const std::string& strText, unsigned int nCodePage, std::string& strOut, std::string& strError);
