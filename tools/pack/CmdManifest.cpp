// vantor-pack manifest SETUP -o DIR --installer-url URL [--package-id ID] [--license TEXT]
#include <map>

#include "tools/pack/Command.h"
#include "tools/pack/PackageManifest.h"
#include "tools/pack/SetupReader.h"

namespace {

const char USAGE[] =
    "SETUP -o DIR --installer-url URL [--package-id ID] [--license TEXT]   write the package manager manifest "
    "(version 1.9.0: DIR/ID.yaml, DIR/ID.locale.en-US.yaml, DIR/ID.installer.yaml) of a Setup.exe made by "
    "vantor-pack, from its English language file; URL is where Setup.exe will be downloaded from, ID by default "
    "Publisher.ProductName, the licence by default Proprietary";

// Every other argument that starts with '-' is refused; the rest are positional.
const char* const VALUED[] = {"-o", "--installer-url", "--package-id", "--license"};

int RunManifest(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        bool bValued = false;
        for (const char* pszName : VALUED)
            bValued |= args[i] == pszName;
        if (!bValued) {
            // A lone "-" is also refused, because only its first character is compared.
            if (args[i].compare(0, 1, "-") == 0)
                return Fail("manifest: unknown argument '" + args[i] + "'\nusage: vantor-pack manifest " + USAGE);
            positional.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
            return Fail("manifest: " + args[i] + " needs a value");
        if (!options.emplace(args[i], args[i + 1]).second)
            return Fail("manifest: " + args[i] + " is given twice");
        ++i;
    }
    // The message names the first problem: no Setup.exe, more than one, or a missing -o.
    if (positional.size() != 1 || !options.count("-o"))
        return Fail("manifest: " + std::string(positional.empty() ? "no Setup.exe given"
                                                : positional.size() > 1 ? "more than one Setup.exe given"
                                                                        : "-o is missing") +
                    "\nusage: vantor-pack manifest " + USAGE);
    ManifestOptions manifestOptions;
    // operator[] gives an empty string when --installer-url is absent, and the check below catches
    // that.
    manifestOptions.strInstallerUrl = options["--installer-url"];
    manifestOptions.strPackageId = options["--package-id"];
    if (options.count("--license"))
        manifestOptions.strLicense = options["--license"];
    // Refused before Setup.exe is read: without it there is nothing to write.
    if (manifestOptions.strInstallerUrl.empty())
        return Fail("manifest: --installer-url is missing: the manifest must say where Setup.exe is downloaded from");

    const std::string& strSetup = positional[0];
    std::string strDocument, strError;
    PackageManifest manifest;
    // The steps short-circuit in order: extract the English document from Setup.exe, build the
    // manifest, hash Setup.exe itself, then write the files into the -o directory.
    if (!ReadSetupLanguage(strSetup, SETUP_LANG_EN, strDocument, strError) ||
        !MakePackageManifest(strDocument, strSetup + ": English language file", manifestOptions, manifest,
                             strError) ||
        !FileSha256(strSetup, manifest.strInstallerSha256, strError) ||
        !WritePackageManifest(manifest, options["-o"], strError))
        return Fail("manifest: " + strError);
    return 0;
}

const bool g_registered = RegisterPackCommand({"manifest", USAGE, &RunManifest});

}  // namespace
