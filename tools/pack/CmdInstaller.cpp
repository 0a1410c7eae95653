// vantor-pack installer --stub STUB --payload DIR --config XML --lang-cn DOC --lang-tc DOC
//                      --lang-en DOC --key PRIVATE [--public-key PUBLIC] [--codepage N]
//                      [--random-key] [--timestamp now|SECONDS]
//                      [--sign-cert CERT --sign-key KEY] -o SETUP
//                      [--manifest DIR --installer-url URL [--package-id ID] [--license TEXT]]
#include <stdio.h>
#include <stdlib.h>

#include <map>

#include "tools/pack/CodePage.h"
#include "tools/pack/Command.h"
#include "tools/pack/HostFile.h"
#include "tools/pack/PackageManifest.h"
#include "tools/pack/SetupBuilder.h"

namespace {

const char USAGE[] =
    "--stub STUB --payload DIR --config XML --lang-cn DOC --lang-tc DOC --lang-en DOC --key PRIVATE "
    "[--public-key PUBLIC] [--codepage N] [--random-key] [--timestamp now|SECONDS] "
    "[--sign-cert CERT --sign-key KEY] -o SETUP [--manifest DIR --installer-url URL [--package-id ID] "
    "[--license TEXT]]   make a runnable Setup.exe from the installer stub. "
    "The same inputs give the same bytes: the language files' RC4 keys are derived from the key, name and "
    "document (--random-key: fresh ones), and their time stamp, like the Authenticode signing time, is "
    "SOURCE_DATE_EPOCH, or 1970-01-01 when that is unset (--timestamp: now or the given Unix time). "
    "--sign-cert/--sign-key sign Setup.exe with Authenticode through osslsigncode (PEM or DER files, "
    "no time-stamp server). --manifest also writes its package manager manifest into DIR, as "
    "'vantor-pack manifest' does";

// Options that take a value (--random-key is the one flag), and those of them that may be left out.
const char* const VALUED[] = {"--stub",       "--payload",  "--config",    "--lang-cn",   "--lang-tc",
                              "--lang-en",    "--key",      "--public-key", "--codepage", "--timestamp",
                              "--sign-cert",  "--sign-key", "-o",          "--manifest",  "--installer-url",
                              "--package-id", "--license"};
// Each name in VALUED that is not listed here is required: --stub, --payload, --config, the three
// language files, --key and -o.
const char* const OPTIONAL[] = {"--public-key", "--codepage",      "--timestamp",  "--sign-cert",
                                "--sign-key",   "--manifest",      "--installer-url", "--package-id",
                                "--license"};
// Options that only the manifest uses.
const char* const MANIFEST_ONLY[] = {"--installer-url", "--package-id", "--license"};

// Parses and checks every option, checks the manifest's inputs, builds Setup.exe and only then
// hashes it into the manifest and writes the manifest; any failure returns 1 through Fail.
int RunInstaller(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    bool bRandomKey = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // --random-key is a bare flag, so giving it more than once is harmless.
        if (args[i] == "--random-key") {
            bRandomKey = true;
            continue;
        }
        bool bKnown = false;
        for (const char* pszName : VALUED)
            bKnown |= args[i] == pszName;
        if (!bKnown)
            return Fail("installer: unknown argument '" + args[i] + "'\nusage: vantor-pack installer " + USAGE);
        // The next argument is taken as the value even if it starts with '-': "--stub -o" makes
        // "-o" the stub path.
        if (i + 1 >= args.size())
            return Fail("installer: " + args[i] + " needs a value");
        // emplace refuses a name already in the map, so no option can be given twice.
        if (!options.emplace(args[i], args[i + 1]).second)
            return Fail("installer: " + args[i] + " is given twice");
        ++i;
    }
    for (const char* pszName : VALUED) {
        std::string strName = pszName;
        bool bOptional = false;
        for (const char* pszOptional : OPTIONAL)
            bOptional |= strName == pszOptional;
        if (!bOptional && !options.count(strName))
            return Fail("installer: " + strName + " is missing\nusage: vantor-pack installer " + USAGE);
    }
    // Each count is 0 or 1, so the two options must be given together or both left out.
    if (options.count("--sign-cert") != options.count("--sign-key"))
        return Fail(options.count("--sign-cert")
                        ? "installer: --sign-cert needs --sign-key (the certificate's private key)"
                        : "installer: --sign-key needs --sign-cert (its certificate)");

    for (const char* pszName : MANIFEST_ONLY) {
        if (options.count(pszName) && !options.count("--manifest"))
            return Fail(std::string("installer: ") + pszName + " belongs to --manifest DIR, which is missing");
    }
    // The manifest's values are checked before anything is built, so a refusal costs nothing.
    const bool bManifest = options.count("--manifest") != 0;
    PackageManifest manifest;
    // The English language file is read here as well as by BuildSetup, because the manifest takes
    // its values from it.
    if (bManifest) {
        if (!options.count("--installer-url"))
            return Fail("installer: --installer-url is missing: the manifest must say where Setup.exe is "
                        "downloaded from");
        ManifestOptions manifestOptions;
        manifestOptions.strInstallerUrl = options["--installer-url"];
        // operator[] yields an empty string when --package-id is absent, and that empty ID is
        // passed on to MakePackageManifest.
        manifestOptions.strPackageId = options["--package-id"];
        // Set only when given, so the licence keeps ManifestOptions' own default.
        if (options.count("--license"))
            manifestOptions.strLicense = options["--license"];
        std::string strEnglish, strError;
        if (!ReadWholeFile(options["--lang-en"], strEnglish, strError) ||
            !MakePackageManifest(strEnglish, options["--lang-en"], manifestOptions, manifest, strError))
            return Fail("installer: " + strError);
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
    sources.strSignCertPath = options.count("--sign-cert") ? options["--sign-cert"] : std::string();
    sources.strSignKeyPath = options.count("--sign-key") ? options["--sign-key"] : std::string();
    sources.strOutPath = options["-o"];
    if (options.count("--codepage")) {
        const std::string& v = options["--codepage"];
        char* pEnd = nullptr;
        unsigned long n = strtoul(v.c_str(), &pEnd, 10);
        // Example: "1252" passes if CodePageName knows it; "12x" fails on *pEnd, and "" fails on
        // v.empty().
        if (v.empty() || *pEnd || CodePageName((unsigned int)n).empty())
            return Fail("installer: unknown code page '" + v + "'");
        sources.nCodePage = (unsigned int)n;
    }
    std::string strError;
    sources.langOptions.bRandomKey = bRandomKey;
    // Null without --timestamp, so ResolveSigningTime chooses the time itself; the same u8UnixTime
    // is used for the language files and the signing.
    if (!ResolveSigningTime(options.count("--timestamp") ? options["--timestamp"].c_str() : nullptr,
                            sources.langOptions.u8UnixTime, strError))
        return Fail("installer: " + strError);

    std::vector<std::string> warnings;
    bool ok = BuildSetup(sources, warnings, strError);
    // Warnings are printed even when the build failed, before its error.
    for (const std::string& strWarning : warnings)
        fprintf(stderr, "vantor-pack: warning: %s\n", strWarning.c_str());
    if (!ok)
        return Fail(strError);
    // The hash is of the Setup.exe just built, so a manifest is never written for a failed build.
    // If the hash or the write fails, Setup.exe stays on disk.
    if (bManifest && (!FileSha256(sources.strOutPath, manifest.strInstallerSha256, strError) ||
                      !WritePackageManifest(manifest, options["--manifest"], strError)))
        return Fail("installer: " + strError);
    return 0;
}

// Registration runs during static initialisation; the bool exists only to force that call.
const bool g_registered = RegisterPackCommand({"installer", USAGE, &RunInstaller});

}  // namespace
