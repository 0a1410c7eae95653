// vantor-pack package DIR -o FILE [--codepage N]
// vantor-pack list FILE [--codepage N]
#include <stdio.h>
#include <stdlib.h>

#include "tools/pack/CodePage.h"
#include "tools/pack/Command.h"
#include "tools/pack/PackageReader.h"
#include "tools/pack/PackageWriter.h"

namespace {

// Used when --codepage is not given, both for the names written by package and for the names shown
// by list.
const unsigned int DEFAULT_CODEPAGE = 1252;

// Parses "--codepage N" and "-o FILE" among positional arguments.
bool ParseArgs(const std::vector<std::string>& args, std::vector<std::string>& positional, std::string& strOut,
               unsigned int& nCodePage, std::string& strError)
{
    // A repeated -o or --codepage is not refused; the last one wins.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--codepage") {
            if (i + 1 >= args.size()) {
                strError = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            if (a == "-o") {
                strOut = v;
            } else {
                char* pEnd = nullptr;
                unsigned long n = strtoul(v.c_str(), &pEnd, 10);
                // Example: "1252" passes if CodePageName knows it; "" and "12x" are refused.
                if (!*v.c_str() || *pEnd || CodePageName((unsigned int)n).empty()) {
                    strError = "unknown code page '" + v + "'";
                    return false;
                }
                nCodePage = (unsigned int)n;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            strError = "unknown option '" + a + "'";
            return false;
        } else {
            positional.push_back(a);
        }
    }
    return true;
}

int RunPackage(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::string strOut, strError;
    unsigned int nCodePage = DEFAULT_CODEPAGE;
    if (!ParseArgs(args, positional, strOut, nCodePage, strError))
        return Fail(strError);
    // Needs exactly one folder and an output file.
    if (positional.size() != 1 || strOut.empty())
        return Fail("usage: vantor-pack package DIR -o FILE [--codepage N]");
    PackageNode root;
    // ScanFolder builds the whole tree, with names converted to nCodePage, before WritePackage
    // writes anything.
    if (!ScanFolder(positional[0], nCodePage, root, strError) || !WritePackage(root, strOut, strError))
        return Fail(strError);
    return 0;
}

int RunList(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::string strOut, strError;
    unsigned int nCodePage = DEFAULT_CODEPAGE;
    if (!ParseArgs(args, positional, strOut, nCodePage, strError))
        return Fail(strError);
    // list writes nothing, so an -o given to it is refused.
    if (positional.size() != 1 || !strOut.empty())
        return Fail("usage: vantor-pack list FILE [--codepage N]");
    std::vector<PackageEntry> entries;
    if (!ReadPackageList(positional[0], entries, strError))
        return Fail(strError);
    for (const PackageEntry& e : entries) {
        std::string strPath;
        // If a name cannot be converted from the code page, its raw bytes are printed in its
        // place.
        if (!CodePageToUtf8(e.strPath, nCodePage, strPath, strError))
            strPath = e.strPath;
        // One tab-separated line per entry: path, offset, size.
        printf("%s\t%u\t%u\n", strPath.c_str(), e.u4Offset, e.u4Size);
    }
    return 0;
}

// Because of &&, list is registered only if registering package returned true.
const bool g_registered =
    RegisterPackCommand({"package", "DIR -o FILE [--codepage N]   pack a folder tree (names in code page N, default 1252)",
                         &RunPackage}) &&
    RegisterPackCommand({"list", "FILE [--codepage N]   list a package's entries: path, offset, size", &RunList});

}  // namespace
