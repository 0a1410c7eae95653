// vantor-inspect shortcut FILE.lnk...
//   what each shell link says, read through the shell's own link object: the target
//   (as stored, environment variables not expanded), the arguments, the working
//   folder, the icon and the description. A file that is no readable link is named on
//   stderr and makes the exit code 1; the others are still shown.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <wchar.h>

#include <string>

#include "tools/consoletool/ConsoleTool.h"

namespace {

// Longer than a path buffer: arguments and descriptions may be longer than paths.
const int TEXT_CHARS = 1024;

std::wstring HexCode(HRESULT hr)
{
    wchar_t szCode[16] = {0};
    swprintf(szCode, 16, L"0x%08X", static_cast<unsigned>(hr));
    return szCode;
}

// One link's fields; the error text when it cannot be read.
bool DescribeLink(IShellLinkW* pLink, const std::wstring& strFile, std::wstring& strText)
{
    IPersistFile* pFile = nullptr;
    HRESULT hr = pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile));
    if (FAILED(hr)) {
        strText = L"the link object has no IPersistFile (" + HexCode(hr) + L")";
        return false;
    }
    hr = pFile->Load(strFile.c_str(), STGM_READ);
    pFile->Release();
    if (FAILED(hr)) {
        strText = L"'" + strFile + L"' is no readable shell link (" + HexCode(hr) + L")";
        return false;
    }
    wchar_t szTarget[TEXT_CHARS] = {0};
    wchar_t szArguments[TEXT_CHARS] = {0};
    wchar_t szFolder[TEXT_CHARS] = {0};
    wchar_t szIcon[TEXT_CHARS] = {0};
    wchar_t szDescription[TEXT_CHARS] = {0};
    int nIcon = 0;
    // Each field may be absent; an absent one stays empty.
    pLink->GetPath(szTarget, TEXT_CHARS, nullptr, SLGP_RAWPATH);
    pLink->GetArguments(szArguments, TEXT_CHARS);
    pLink->GetWorkingDirectory(szFolder, TEXT_CHARS);
    pLink->GetIconLocation(szIcon, TEXT_CHARS, &nIcon);
    pLink->GetDescription(szDescription, TEXT_CHARS);
    strText = strFile + L"\n";
    strText += std::wstring(L"  target       ") + szTarget + L"\n";
    strText += std::wstring(L"  arguments    ") + szArguments + L"\n";
    strText += std::wstring(L"  folder       ") + szFolder + L"\n";
    if (szIcon[0])
        strText += std::wstring(L"  icon         ") + szIcon + L"," + std::to_wstring(nIcon) + L"\n";
    if (szDescription[0])
        strText += std::wstring(L"  description  ") + szDescription + L"\n";
    return true;
}

int RunShortcut(const std::vector<std::wstring>& args)
{
    if (args.empty())
        return Fail(L"usage: vantor-inspect shortcut FILE.lnk...");
    HRESULT hrInit = CoInitialize(nullptr);
    if (FAILED(hrInit))
        return Fail(L"CoInitialize failed (" + HexCode(hrInit) + L")");
    int nResult = 0;
    for (const std::wstring& strArg : args) {
        wchar_t szFile[MAX_PATH] = {0};
        DWORD dwLength = GetFullPathNameW(strArg.c_str(), MAX_PATH, szFile, nullptr);
        if (dwLength == 0 || dwLength >= MAX_PATH) {
            nResult = Fail(L"'" + strArg + L"' is no usable path");
            continue;
        }
        if (GetFileAttributesW(szFile) == INVALID_FILE_ATTRIBUTES) {
            nResult = Fail(std::wstring(L"'") + szFile + L"' does not exist");
            continue;
        }
        // A fresh object per file: nothing of one link carries over into the next.
        IShellLinkW* pLink = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&pLink));
        if (FAILED(hr)) {
            nResult = Fail(L"the shell link object cannot be made (" + HexCode(hr) + L")");
            break;
        }
        std::wstring strText;
        if (DescribeLink(pLink, szFile, strText))
            Out(strText);
        else
            nResult = Fail(strText);
        pLink->Release();
    }
    CoUninitialize();
    return nResult;
}

const bool g_registered = CConsoleTool::Register(
    {L"shortcut", L"FILE.lnk...   target, arguments and working folder of each shell link", &RunShortcut});

}  // namespace
