// Writes signed, enciphered language files: the container that the installer's
// ReadSignedFile accepts (layout in crypto/SignedContainer.h).
#pragma once

#include <stdint.h>

#include <string>

// The two header fields that are not fixed by the document: the RC4 key and the time
// stamp. By default both follow from the inputs, so signing the same document under
// the same name with the same key gives the same bytes.
struct LangSignOptions {
    // A fresh random RC4 key. Otherwise the key is the first 16 bytes of SHA-256 over
    // the signing key's public key file, the file name and the document (the key is
    // stored in the clear in the header, so deriving it gives nothing away).
    bool bRandomKey = false;
    // The time stamp, in seconds since 1970-01-01 UTC (stored as a FILETIME).
    uint64_t u8UnixTime = 0;
};

// Latest time stamp accepted: 9999-12-31 23:59:59 UTC.
const uint64_t MAX_SIGNING_TIME = 253402300799ULL;

// The time stamp the commands use: pszValue "now" for the current time, or a number
// of seconds since 1970-01-01 UTC; with a null pszValue (no option given),
// SOURCE_DATE_EPOCH when it is set and not empty, else 0 (1970-01-01). A malformed value is
// refused with a one-line reason.
bool ResolveSigningTime(const char* pszValue, uint64_t& u8UnixTime, std::string& strError);

// Signs the plain document strPlain (the XML bytes) into the file strOutPath with
// the private key file strPrivateKeyPath. The file's name (after the last '/' or '\') is
// part of the signature, so the file must keep it. With nCodePage 0 the name must
// be ASCII; otherwise it is converted to that code page (the installer's ANSI one).
bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      unsigned int nCodePage, const LangSignOptions& options, std::string& strError);
// The same with a fresh random key and the current time.
bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      std::string& strError);
bool SignLanguageFile(const std::string& strPlain, const std::string& strOutPath, const std::string& strPrivateKeyPath,
                      unsigned int nCodePage, std::string& strError);

// The container bytes for a file whose name, in the target's ANSI code page, is
// strAnsiName: a 16-byte RC4 key and the time stamp as options say, a body of the
// plain length raised to a multiple of 16 (zero filler).
bool BuildSignedLanguage(const std::string& strPlain, const std::string& strAnsiName,
                         const std::string& strPrivateKeyPath, const LangSignOptions& options,
                         std::string& strContainer, std::string& strError);
// The same with a fresh random key and the current time.
bool BuildSignedLanguage(const std::string& strPlain, const std::string& strAnsiName,
                         const std::string& strPrivateKeyPath, std::string& strContainer, std::string& strError);
