// vantor-inspect version FILE                  the file version the installer reads
// vantor-inspect compare-version A B          -1, 0 or 1, as the installer orders them
#include <windows.h>

#include "tools/consoletool/ConsoleTool.h"
#include "util/Utils.h"

namespace {

int RunVersion(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return Fail(L"usage: vantor-inspect version FILE");
    uint32_t u4Capacity = 0;
    if (!GetFileVersion(args[0].c_str(), nullptr, &u4Capacity))
        return Fail(L"'" + args[0] + L"' has no readable file version");
    std::wstring strVersion(u4Capacity, L'\0');
    if (!GetFileVersion(args[0].c_str(), &strVersion[0], &u4Capacity))
        return Fail(L"'" + args[0] + L"' has no readable file version");
    strVersion.resize(wcslen(strVersion.c_str()));
    Out(strVersion + L"\n");
    return 0;
}

// An unreadable text compares as 0.0.0.0, as in the installer; say so on stderr.
VersionNumber ParseOrZero(const std::wstring& strText)
{
    VersionNumber version = {0, 0, 0, 0};
    if (!ParseVersion(strText.c_str(), &version))
        Err(L"vantor-inspect: '" + strText + L"' is not a version; it compares as 0.0.0.0\n");
    return version;
}

int RunCompareVersion(const std::vector<std::wstring>& args)
{
    if (args.size() != 2)
        return Fail(L"usage: vantor-inspect compare-version A B");
    VersionNumber a = ParseOrZero(args[0]);
    VersionNumber b = ParseOrZero(args[1]);
    Out(std::to_wstring(CompareVersion(a, b)) + L"\n");
    return 0;
}

const bool g_registered =
    CConsoleTool::Register({L"version", L"FILE   the file version, normalised to dotted digits", &RunVersion}) &&
    CConsoleTool::Register(
        {L"compare-version", L"A B   1 when A is newer, -1 when older, 0 when equal", &RunCompareVersion});

}  // namespace
