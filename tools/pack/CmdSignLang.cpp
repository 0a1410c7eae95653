// vantor-pack sign-lang --key KEY IN.xml -o OUT [--codepage N] [--no-check]
//                       [--random-key] [--timestamp now|SECONDS]
#include <stdio.h>
#include <stdlib.h>

#include <tinyxml.h>

#include "config/LanguageDocument.h"
#include "tools/pack/CodePage.h"
#include "tools/pack/Command.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/LangSigner.h"

namespace {

// Printed by Fail whenever the command line cannot be parsed or a required argument is missing.
const char* const USAGE =
    "usage: vantor-pack sign-lang --key KEY IN.xml -o OUT [--codepage N] [--no-check] [--random-key] "
    "[--timestamp now|SECONDS]";


// Returns the process exit code: 0 when the signed file is written, otherwise whatever Fail
// returns after printing the reason. Steps run in order: parse arguments, resolve the time stamp,
// read IN.xml, optionally run the installer's check, then sign.
int RunSignLang(const std::vector<std::string>& args)
{
    std::string strKey, strOut, strIn, strTimestamp;
    bool bTimestamp = false;
    unsigned int nCodePage = 0;  // 0: the name must be ASCII
    bool bCheck = true;
    LangSignOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--no-check") {
            bCheck = false;
        } else if (a == "--random-key") {
            options.bRandomKey = true;
        } else if ((a == "--key" || a == "-o" || a == "--codepage" || a == "--timestamp") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--key") {
                strKey = v;
            } else if (a == "-o") {
                strOut = v;
            } else if (a == "--timestamp") {
                strTimestamp = v;
                bTimestamp = true;
            } else {
                char* pEnd = nullptr;
                nCodePage = (unsigned int)strtoul(v.c_str(), &pEnd, 10);
                // Refuses an empty value, trailing characters and numbers CodePageName does not
                // know. For example, "1252" maps to "CP1252" and is kept; "1252x" stops at 'x';
                // "0" maps to an empty name, so an explicit 0 is refused as well.
                if (v.empty() || *pEnd || CodePageName(nCodePage).empty())
                    return Fail("unknown code page '" + v + "'");
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // Any other argument that starts with '-' and is longer than one character is unknown.
            // A lone "-" falls through and is taken as a positional argument.
            return Fail(USAGE);
        } else if (strIn.empty()) {
            // The first positional argument is the input path; a second one is refused below.
            strIn = a;
        } else {
            return Fail(USAGE);
        }
    }
    // --key, -o and the input path are all required; the other options have defaults.
    if (strKey.empty() || strOut.empty() || strIn.empty())
        return Fail(USAGE);

    std::string strPlain, strError;
    // A null value, meaning no --timestamp was given, lets ResolveSigningTime fall back to
    // SOURCE_DATE_EPOCH or 0. The time is resolved before the input is read, so a bad value fails
    // without touching any file.
    if (!ResolveSigningTime(bTimestamp ? strTimestamp.c_str() : nullptr, options.u8UnixTime, strError))
        return Fail(strError);
    if (!ReadWholeFile(strIn, strPlain, strError))
        return Fail(strError);
    // What the installer would not load is not signed (unless a test fixture asks for it).
    if (bCheck) {
        TiXmlDocument document;
        // The parsed tree is used only to build the error message.
        LanguageDocumentStatus status = CheckLanguageDocument(strPlain, document);
        if (status != LANGDOC_OK)
            return Fail(strIn + ": " + LanguageDocumentMessage(status, document));
    }
    // strKey is the path of the private key file, passed on unchanged.
    return SignLanguageFile(strPlain, strOut, strKey, nCodePage, options, strError) ? 0 : Fail(strError);
}

// The initializer of this namespace-scope constant performs the registration during static
// initialization.
const bool g_registered = RegisterPackCommand(
    {"sign-lang",
     "--key KEY IN.xml -o OUT [--codepage N] [--no-check] [--random-key] [--timestamp now|SECONDS]   signed "
     "language file; OUT's name is signed (non-ASCII names need the installer's code page N); IN.xml must pass "
     "the installer's check of its declaration and encoding unless --no-check is given (for test fixtures). "
     "The same inputs give the same bytes: the RC4 key is derived from the key, OUT's name and the document "
     "(--random-key: a fresh one), the time stamp is SOURCE_DATE_EPOCH, or 1970-01-01 when that is unset "
     "(--timestamp: now or the given Unix time)",
     &RunSignLang});

}  // namespace
