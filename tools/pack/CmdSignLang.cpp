// vantor-pack sign-lang --key KEY IN.xml -o OUT [--codepage N] [--no-check]
#include <stdio.h>
#include <stdlib.h>

#include <tinyxml.h>

#include "config/LanguageDocument.h"
#include "tools/pack/CodePage.h"
#include "tools/pack/Command.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/LangSigner.h"

namespace {

const char* const USAGE = "usage: vantor-pack sign-lang --key KEY IN.xml -o OUT [--codepage N] [--no-check]";


int RunSignLang(const std::vector<std::string>& args)
{
    std::string strKey, strOut, strIn;
    unsigned int nCodePage = 0;  // 0: the name must be ASCII
    bool bCheck = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--no-check") {
            bCheck = false;
        } else if ((a == "--key" || a == "-o" || a == "--codepage") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--key") {
                strKey = v;
            } else if (a == "-o") {
                strOut = v;
            } else {
                char* pEnd = nullptr;
                nCodePage = (unsigned int)strtoul(v.c_str(), &pEnd, 10);
                if (v.empty() || *pEnd || CodePageName(nCodePage).empty())
                    return Fail("unknown code page '" + v + "'");
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return Fail(USAGE);
        } else if (strIn.empty()) {
            strIn = a;
        } else {
            return Fail(USAGE);
        }
    }
    if (strKey.empty() || strOut.empty() || strIn.empty())
        return Fail(USAGE);

    std::string strPlain, strError;
    if (!ReadWholeFile(strIn, strPlain, strError))
        return Fail(strError);
    // What the installer would not load is not signed (unless a test fixture asks for it).
    if (bCheck) {
        TiXmlDocument document;
        LanguageDocumentStatus status = CheckLanguageDocument(strPlain, document);
        if (status != LANGDOC_OK)
            return Fail(strIn + ": " + LanguageDocumentMessage(status, document));
    }
    bool bOk = nCodePage ? SignLanguageFile(strPlain, strOut, strKey, nCodePage, strError)
                         : SignLanguageFile(strPlain, strOut, strKey, strError);
    return bOk ? 0 : Fail(strError);
}

const bool g_registered = RegisterPackCommand(
    {"sign-lang",
     "--key KEY IN.xml -o OUT [--codepage N] [--no-check]   signed language file; OUT's name is signed "
     "(non-ASCII names need the installer's code page N); IN.xml must pass the installer's check of its "
     "declaration and encoding unless --no-check is given (for test fixtures)",
     &RunSignLang});

}  // namespace
