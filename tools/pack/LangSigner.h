// Writes signed, enciphered language files: the container that the installer's
// ReadSignedFile accepts (layout in crypto/SignedContainer.h).
#pragma once

#include <string>

// Signs the plain document strPlain (the XML bytes) into the file strOutPath with
// the private key file strPrivateKeyPath. The file's name (after the last '/' or '\') is
// part of the signature, so the file must keep it. This form takes only ASCII
// names; the overload below converts the name to the installer's ANSI code page.
bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      std::string& strError);
bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      unsigned int nCodePage, std::string& strError);

// The container bytes for a file whose name, in the target's ANSI code page, is
// strAnsiName. A fresh 16-byte RC4 key, a body of the plain length raised to a
// multiple of 16 (zero filler), the current time as the time stamp.
bool BuildSignedLanguage(const std::string& strPlain, const std::string& strAnsiName,
                         const std::string& strPrivateKeyPath, std::string& strContainer, std::string& strError);
