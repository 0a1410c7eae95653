// vantor-pack installer --stub STUB --payload DIR --config XML --lang-cn DOC --lang-tc DOC
//                      --lang-en DOC --key PRIVATE [--public-key PUBLIC] [--codepage N] -o SETUP
#include <stdio.h>
#include <stdlib.h>

#include <map>

#include "tools/pack/CodePage.h"
#include "tools/pack/Command.h"
#include "tools/pack/SetupBuilder.h"

namespace {

const char USAGE[] =
    "--stub STUB --payload DIR --config XML --lang-cn DOC --lang-tc DOC --lang-en DOC --key PRIVATE "
    "[--public-key PUBLIC] [--codepage N] -o SETUP   make a runnable Setup.exe from the installer stub";

int RunInstaller(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    const char* const known[] = {"--stub",    "--payload", "--config",     "--lang-cn",  "--lang-tc",
                                 "--lang-en", "--key",     "--public-key", "--codepage", "-o"};
    for (size_t i = 0; i < args.size(); ++i) {
        bool bKnown = false;
        for (const char* pszName : known)
            bKnown |= args[i] == pszName;
        if (!bKnown)
            return Fail("installer: unknown argument '" + args[i] + "'\nusage: vantor-pack installer " + USAGE);
        if (i + 1 >= args.size())
            return Fail("installer: " + args[i] + " needs a value");
        if (!options.emplace(args[i], args[i + 1]).second)
            return Fail("installer: " + args[i] + " is given twice");
        ++i;
    }
    for (const char* pszName : known) {
        std::string strName = pszName;
        if (strName != "--public-key" && strName != "--codepage" && !options.count(strName))
            return Fail("installer: " + strName + " is missing\nusage: vantor-pack installer " + USAGE);
    }

    SetupSources sources;
    sources.strStubPath = options["--stub"];
    sources.strPayloadDir = options["--payload"];
    sources.strConfigPath = options["--config"];
    sources.strLanguages[SETUP_LANG_CN] = options["--lang-cn"];
    sources.strLanguages[SETUP_LANG_TC] = options["--lang-tc"];
    sources.strLanguages[SETUP_LANG_EN] = options["--lang-en"];
    sources.strPrivateKeyPath = options["--key"];
    sources.strPublicKeyPath = options.count("--public-key") ? options["--public-key"] : std::string();
    sources.strOutPath = options["-o"];
    if (options.count("--codepage")) {
        const std::string& v = options["--codepage"];
        char* pEnd = nullptr;
        unsigned long n = strtoul(v.c_str(), &pEnd, 10);
        if (v.empty() || *pEnd || CodePageName((unsigned int)n).empty())
            return Fail("installer: unknown code page '" + v + "'");
        sources.nCodePage = (unsigned int)n;
    }

    std::vector<std::string> warnings;
    std::string strError;
    bool ok = BuildSetup(sources, warnings, strError);
    for (const std::string& strWarning : warnings)
        fprintf(stderr, "vantor-pack: warning: %s\n", strWarning.c_str());
    if (!ok)
        return Fail(strError);
    return 0;
}

const bool g_registered = RegisterPackCommand({"installer", USAGE, &RunInstaller});

}  // namespace
