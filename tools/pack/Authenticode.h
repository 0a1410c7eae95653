// Authenticode signatures of Setup.exe, made by osslsigncode (Debian package
// osslsigncode), with no time-stamp server: signing needs no network.
#pragma once

#include <stdint.h>

#include <string>

// The osslsigncode program on PATH; false with a one-line reason saying how to install it.
bool FindOsslsigncode(std::string& strProgram, std::string& strError);

// Signs strInPath into strOutPath, which must not exist yet, with the certificate file
// strCertPath and its private key strKeyPath (PEM or DER; an encrypted key makes
// osslsigncode ask for its pass phrase on the terminal). The signature's signing time
// is u8UnixTime, so the same inputs give the same signed bytes. SHA-256 digests.
// On failure the reason is osslsigncode's first line of complaint, and strOutPath is removed.
bool SignAuthenticode(const std::string& strProgram, const std::string& strInPath, const std::string& strOutPath,
                      const std::string& strCertPath, const std::string& strKeyPath, uint64_t u8UnixTime,
                      std::string& strError);
