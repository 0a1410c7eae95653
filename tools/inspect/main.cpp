// vantor-inspect: shows what the installer will see in a package, a configuration
// or a language file. Its commands register themselves, one source file each; the
// tool is built from the installer's own modules, so it shows what the installer
// sees. Output is UTF-8.
#include "tools/consoletool/ConsoleTool.h"

int wmain(int argc, wchar_t** argv)
{
    CConsoleTool tool(L"vantor-inspect");
    return tool.Run(argc - 1, argv + 1);
}
