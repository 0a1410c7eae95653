// vantor-inspect package FILE         entries in list order: path, offset, size
// vantor-inspect extract FILE ENTRY DEST
#include <windows.h>

#include "package/ExtractFiles.h"
#include "tools/consoletool/ConsoleTool.h"

namespace {

// Prints one line per entry of the package's file list, in list order: the path, then a tab, the
// offset, a tab and the size. It fails with the usage text unless exactly one argument is given.
int RunPackage(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return Fail(L"usage: vantor-inspect package FILE");
    CExtractFiles package;
    if (!package.LoadFileList(args[0].c_str()))
        return Fail(L"'" + args[0] + L"' is not a readable package (signature or root list missing)");
    const CArray<CFileInfo, CFileInfo&>& list = package.GetFileList();
    for (int i = 0; i < list.GetSize(); ++i) {
        // 64 characters hold two tabs, two 32-bit unsigned decimals of at most ten digits each, a
        // newline and the terminator.
        wchar_t szLine[64];
        swprintf(szLine, 64, L"\t%u\t%u\n", list[i]._u4Offset, list[i]._u4Size);
        Out(list[i]._strPath.Str() + szLine);
    }
    return 0;
}

int RunExtract(const std::vector<std::wstring>& args)
{
    if (args.size() != 3)
        return Fail(L"usage: vantor-inspect extract FILE ENTRY DEST");
    CExtractFiles package;
    if (!package.LoadFileList(args[0].c_str()))
        return Fail(L"'" + args[0] + L"' is not a readable package (signature or root list missing)");
    // ExtractEntry runs only after LoadFileList has succeeded on the same object.
    if (!package.ExtractEntry(args[1].c_str(), args[2].c_str()))
        return Fail(L"could not extract '" + args[1] + L"' to '" + args[2] + L"'");
    return 0;
}

// Both commands register during static initialization; because of &&, "extract" is registered only
// when registering "package" returned true.
const bool g_registered =
    CConsoleTool::Register({L"package", L"FILE   list the entries: path, offset, size", &RunPackage}) &&
    CConsoleTool::Register({L"extract", L"FILE ENTRY DEST   copy one entry out", &RunExtract});

}  // namespace
