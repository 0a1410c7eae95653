// vantor-inspect string LANGFILE KEY           UIStringTable text, expanded
// vantor-inspect const LANGFILE KEY [DEFAULT]  Const value (DEFAULT used when missing)
// vantor-inspect path LANGFILE KEY             PathTable path, resolved
// Each loads the signed language file as the installer does and exits 1 when the
// lookup fails.
#include <windows.h>
#include <stdlib.h>

#include "config/UIConfig.h"
#include "tools/consoletool/ConsoleTool.h"

namespace {

// Loads LANGFILE by its full path, as the installer holds it, so that relative
// PathTable values resolve from the file's folder.
bool LoadLanguageFile(CUIConfig& config, const std::wstring& strFile)
{
    wchar_t szFull[MAX_PATH];
    DWORD dwLength = GetFullPathNameW(strFile.c_str(), MAX_PATH, szFull, nullptr);
    if (dwLength == 0 || dwLength >= MAX_PATH)
        return false;
    return config.Load(szFull);
}

int LoadFailure(const std::wstring& strFile)
{
    return Fail(L"'" + strFile +
                L"' does not load as a language file (missing, not signed with this build's key under this "
                L"name, or no XML declaration)");
}

int RunString(const std::vector<std::wstring>& args)
{
    if (args.size() != 2)
        return Fail(L"usage: vantor-inspect string LANGFILE KEY");
    CUIConfig config;
    if (!LoadLanguageFile(config, args[0]))
        return LoadFailure(args[0]);
    wchar_t szText[1024];
    int32_t nCapacity = 1024;
    if (!config.GetString(args[1].c_str(), szText, nCapacity))
        return Fail(L"no text for '" + args[1] +
                    L"' (missing key or property, an open \"$(\", or longer than 1023 characters)");
    Out(std::wstring(szText) + L"\n");
    return 0;
}

int RunConst(const std::vector<std::wstring>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return Fail(L"usage: vantor-inspect const LANGFILE KEY [DEFAULT]");
    int32_t nDefault = 0;
    if (args.size() == 3) {
        wchar_t* pEnd = nullptr;
        nDefault = static_cast<int32_t>(wcstol(args[2].c_str(), &pEnd, 0));
        if (args[2].empty() || *pEnd)
            return Fail(L"DEFAULT must be a number, such as 1 or 0x10");
    }
    CUIConfig config;
    if (!LoadLanguageFile(config, args[0]))
        return LoadFailure(args[0]);
    int32_t nValue = 0;
    if (!config.GetConst(args[1].c_str(), nValue, nDefault))
        return Fail(L"the value of '" + args[1] + L"' is not of the form 0x followed by eight hexadecimal digits");
    Out(std::to_wstring(nValue) + L"\n");
    return 0;
}

int RunPath(const std::vector<std::wstring>& args)
{
    if (args.size() != 2)
        return Fail(L"usage: vantor-inspect path LANGFILE KEY");
    CUIConfig config;
    if (!LoadLanguageFile(config, args[0]))
        return LoadFailure(args[0]);
    wchar_t szPath[MAX_PATH];
    const int32_t nCapacity = MAX_PATH;
    if (!config.GetPath(args[1].c_str(), szPath, &nCapacity))
        return Fail(L"no path for '" + args[1] + L"' (missing key, too many \"..\\\" levels, or too long)");
    Out(std::wstring(szPath) + L"\n");
    return 0;
}

const bool g_registered =
    CConsoleTool::Register({L"string", L"LANGFILE KEY   a UIStringTable text, expanded", &RunString}) &&
    CConsoleTool::Register({L"const", L"LANGFILE KEY [DEFAULT]   a Const value in decimal", &RunConst}) &&
    CConsoleTool::Register({L"path", L"LANGFILE KEY   a PathTable path, resolved from the file's folder", &RunPath});

}  // namespace
