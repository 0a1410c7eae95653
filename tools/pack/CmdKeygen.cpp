// vantor-pack keygen -o DIR [--bits 1024|2048|4096]
#include <stdlib.h>

#include "tools/pack/Command.h"
#include "tools/pack/KeyFile.h"

namespace {

const char* const USAGE = "usage: vantor-pack keygen -o DIR [--bits 1024|2048|4096]";

int RunKeygen(const std::vector<std::string>& args)
{
    std::string strDir;
    // The key size is 1024 bits when --bits is not given.
    unsigned int nBits = 1024;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A repeated -o or --bits is not refused; the last one wins.
        if ((a == "-o" || a == "--bits") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "-o") {
                strDir = v;
            } else {
                char* pEnd = nullptr;
                nBits = (unsigned int)strtoul(v.c_str(), &pEnd, 10);
                // Example: "2048" passes, while "2048x", "" and "512" are refused.
                if (v.empty() || *pEnd || (nBits != 1024 && nBits != 2048 && nBits != 4096))
                    return Fail("--bits must be 1024, 2048 or 4096");
            }
        } else {
            return Fail(USAGE);
        }
    }
    // -o is required; a run with no arguments ends here with the usage text.
    if (strDir.empty())
        return Fail(USAGE);
    std::string strError;
    if (!GenerateKeyFiles(strDir, nBits, strError))
        return Fail(strError);
    return 0;
}

const bool g_registered = RegisterPackCommand(
    {"keygen", "-o DIR [--bits 1024|2048|4096]   new signing key pair: DIR/private.key, DIR/public.key", &RunKeygen});

}  // namespace
