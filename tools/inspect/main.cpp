// vantor-inspect: shows what the installer will see in a package, a configuration
// or a language file.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>

#include "tools/inspect/Inspect.h"

namespace {
std::vector<InspectCommand>& Registry()
{
    static std::vector<InspectCommand> commands;
    return commands;
}

void Write(FILE* pOut, const std::wstring& strText)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), nullptr, 0, nullptr, nullptr);
    std::string strUtf8(n, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), &strUtf8[0], n, nullptr, nullptr);
    fwrite(strUtf8.data(), 1, strUtf8.size(), pOut);
    fflush(pOut);
}

void Usage()
{
    std::vector<InspectCommand> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const InspectCommand& a, const InspectCommand& b) { return wcscmp(a.pszName, b.pszName) < 0; });
    Err(L"usage: vantor-inspect COMMAND ARGS...\n");
    for (const InspectCommand& c : sorted)
        Err(std::wstring(L"  vantor-inspect ") + c.pszName + L" " + c.pszUsage + L"\n");
}
}  // namespace

bool RegisterInspectCommand(const InspectCommand& command)
{
    Registry().push_back(command);
    return true;
}

void Out(const std::wstring& strText)
{
    Write(stdout, strText);
}

void Err(const std::wstring& strText)
{
    Write(stderr, strText);
}

int Fail(const std::wstring& strMessage)
{
    Err(L"vantor-inspect: " + strMessage + L"\n");
    return 1;
}

int wmain(int argc, wchar_t** argv)
{
    // Plain "\n" line ends, as the tools on the other side of a pipe expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) {
        Usage();
        return 2;
    }
    for (const InspectCommand& c : Registry()) {
        if (!wcscmp(c.pszName, argv[1]))
            return c.pfnRun(std::vector<std::wstring>(argv + 2, argv + argc));
    }
    Err(std::wstring(L"vantor-inspect: unknown command '") + argv[1] + L"'\n");
    Usage();
    return 2;
}
