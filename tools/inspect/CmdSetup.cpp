// vantor-inspect setup SETUP.EXE   the package a Setup.exe carries, as the installer
//                                  will unpack it: path, offset, size of every entry
#include <windows.h>

#include "package/ExtractFiles.h"
#include "package/PackageParser.h"
#include "tools/consoletool/ConsoleTool.h"

namespace {

int RunSetup(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return Fail(L"usage: vantor-inspect setup SETUP.EXE");
    HMODULE hModule = LoadLibraryExW(args[0].c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!hModule)
        return Fail(L"'" + args[0] + L"' cannot be opened as a program");

    // Written out the way the installer writes it, then read back with its reader.
    wchar_t szTemp[MAX_PATH] = {0};
    wchar_t szPackage[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    GetTempFileNameW(szTemp, L"vpk", 0, szPackage);
    CPackageParser parser;
    parser.SetResourceModule(hModule);
    BOOL bWritten = parser.WriteResourceToFile(PACKAGE_RESOURCE_ID, szPackage);
    FreeLibrary(hModule);
    int nResult = 0;
    CExtractFiles package;
    if (!bWritten) {
        nResult = Fail(L"'" + args[0] + L"' carries no package (resource 164 of type 256)");
    } else if (!package.LoadFileList(szPackage)) {
        nResult = Fail(L"the package in '" + args[0] + L"' is damaged (signature or root list missing)");
    } else {
        const CArray<CFileInfo, CFileInfo&>& list = package.GetFileList();
        for (int i = 0; i < list.GetSize(); ++i) {
            wchar_t szLine[64];
            swprintf(szLine, 64, L"\t%u\t%u\n", list[i]._u4Offset, list[i]._u4Size);
            Out(list[i]._strPath.Str() + szLine);
        }
    }
    DeleteFileW(szPackage);
    return nResult;
}

const bool g_registered =
    CConsoleTool::Register({L"setup", L"SETUP.EXE   list the package a Setup.exe carries: path, offset, size", &RunSetup});

}  // namespace
