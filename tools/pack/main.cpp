// vantor-pack: builds what the installer carries (packages, signed language files,
// keys, Setup.exe) on the developer's machine.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tools/pack/Command.h"

namespace {
// Built on first call, so the vector exists whenever RegisterPackCommand runs, even during another
// file's static initialization.
std::vector<PackCommand>& Registry()
{
    static std::vector<PackCommand> commands;
    return commands;
}

void Usage(FILE* out)
{
    fprintf(out, "usage: vantor-pack COMMAND ARGS...\n");
    // Sorts a copy, so the registry keeps registration order for the lookup in main.
    std::vector<PackCommand> sorted = PackCommands();
    std::sort(sorted.begin(), sorted.end(),
              [](const PackCommand& a, const PackCommand& b) { return strcmp(a.pszName, b.pszName) < 0; });
    for (const PackCommand& c : sorted)
        fprintf(out, "  vantor-pack %s %s\n", c.pszName, c.pszUsage);
}
}  // namespace

bool RegisterPackCommand(const PackCommand& command)
{
    Registry().push_back(command);
    return true;
}

const std::vector<PackCommand>& PackCommands()
{
    return Registry();
}

int Fail(const std::string& strMessage)
{
    fprintf(stderr, "vantor-pack: %s\n", strMessage.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    // With no command, usage goes to stderr and the exit code is 2; with --help or -h, it goes to
    // stdout and the exit code is 0.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // The first registered command with a matching name runs and receives the arguments after the
    // command name.
    for (const PackCommand& c : PackCommands()) {
        if (!strcmp(c.pszName, argv[1]))
            return c.pfnRun(std::vector<std::string>(argv + 2, argv + argc));
    }
    fprintf(stderr, "vantor-pack: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
