/*
 * Commands live in a function-local static vector, so commands that register from other source
 * files during static initialisation find it already built, and before any tool object exists. The
 * constructor copies the tool's name into a second static that Fail reads, and switches stdout and
 * stderr to binary mode. Run looks up argv[0] among the registered names and hands the remaining
 * arguments to the match. Usage lists a sorted copy of the registry. Out, Err and Fail all pass
 * through Write, which converts the text to UTF-8 and flushes after every call.
 */
#include "tools/consoletool/ConsoleTool.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>

namespace {
std::vector<ConsoleCommand>& Registry()
{
    // Function-local static: it is built on first use, so a Register call from another file's
    // static initialiser cannot reach it before construction.
    static std::vector<ConsoleCommand> commands;
    return commands;
}

// The running tool's name, for Fail.
std::wstring& ToolName()
{
    static std::wstring strName;
    return strName;
}

void Write(FILE* pOut, const std::wstring& strText)
{
    // The first call only measures the UTF-8 length; an empty string or a failed conversion gives
    // n <= 0, and nothing is written.
    int n = WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), nullptr, 0, nullptr, nullptr);
    std::string strUtf8(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, strText.c_str(), (int)strText.size(), &strUtf8[0], n, nullptr, nullptr);
    fwrite(strUtf8.data(), 1, strUtf8.size(), pOut);
    // Flushing each time keeps stdout and stderr text in the order the calls were made when both
    // go to one console.
    fflush(pOut);
}
}  // namespace

CConsoleTool::CConsoleTool(const wchar_t* pszName, const wchar_t* pszOptions, const wchar_t* pszOptionsHelp)
    : _strName(pszName), _strOptions(pszOptions), _strOptionsHelp(pszOptionsHelp)
{
    ToolName() = _strName;
    // Plain "\n" line ends, as the tools on the other side of a pipe expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool CConsoleTool::Register(const ConsoleCommand& command)
{
    Registry().push_back(command);
    return true;
}

int CConsoleTool::Run(int argc, wchar_t** argv) const
{
    if (argc < 1) {
        Usage();
        return 2;
    }
    for (const ConsoleCommand& c : Registry()) {
        // Exact, case-sensitive match; if two commands share a name, the one registered first
        // wins.
        if (!wcscmp(c.pszName, argv[0]))
            return c.pfnRun(std::vector<std::wstring>(argv + 1, argv + argc));
    }
    Err(_strName + L": unknown command '" + argv[0] + L"'\n");
    Usage();
    return 2;
}

void CConsoleTool::Usage() const
{
    // A copy is sorted, so the registration order that Run searches stays unchanged.
    std::vector<ConsoleCommand> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const ConsoleCommand& a, const ConsoleCommand& b) { return wcscmp(a.pszName, b.pszName) < 0; });
    Err(L"usage: " + _strName + L" " + (_strOptions.empty() ? L"" : _strOptions + L" ") + L"COMMAND ARGS...\n" +
        _strOptionsHelp);
    for (const ConsoleCommand& c : sorted)
        Err(L"  " + _strName + L" " + c.pszName + L" " + c.pszUsage + L"\n");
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
    Err(ToolName() + L": " + strMessage + L"\n");
    return 1;
}
