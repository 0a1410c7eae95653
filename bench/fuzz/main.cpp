// bench_fuzz: a damage campaign against the installer's readers of outside data.
// From valid seeds (a package, an install configuration, a signed language file, a
// PNG picture, a log file) it makes N damaged inputs per reader and feeds them to
// the installer's own readers, each in a worker process, and prints per reader the
// cases run, refused, accepted, crashed and hung. Run under Wine with `make fuzz`.
//
//   bench_fuzz [--cases N] [--seed S] [--readers a,b,...] [--jobs N] [--hang-seconds N]
//              [--max-failures N] [--crash-dir DIR] [--work-dir DIR]
//   bench_fuzz --replay READER FILE      read one saved input in this process
//   bench_fuzz --write-case READER INDEX FILE [--seed S]   make case INDEX again
// A crash is reported with its place as bench_fuzz.exe+OFFSET; the source line is
// i686-w64-mingw32-addr2line -e bench_fuzz.exe 0x400000+OFFSET (the image base).
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "bench/fuzz/FuzzCampaign.h"
#include "bench/fuzz/FuzzWorker.h"

namespace {

void PrintUsage()
{
    fprintf(stderr,
            "usage: bench_fuzz [--cases N] [--seed S] [--readers NAME,...] [--jobs N] [--hang-seconds N]\n"
            "                  [--max-failures N] [--crash-dir DIR] [--work-dir DIR]\n"
            "       bench_fuzz --replay READER FILE\n"
            "       bench_fuzz --write-case READER INDEX FILE [--seed S]\n"
            "readers: package, config, lang, png, log (default: all)\n");
}

std::string Narrow(const wchar_t* psz)
{
    std::string str;
    for (; *psz; ++psz)
        str += (char)(*psz < 0x80 ? *psz : '?');
    return str;
}

bool ParseNumber(const wchar_t* psz, unsigned long long& u8Value)
{
    wchar_t* pszEnd = nullptr;
    u8Value = wcstoull(psz, &pszEnd, 10);
    return *psz && *pszEnd == 0;
}

// An absolute path with backslashes (make passes relative paths with slashes).
std::wstring FullPath(const wchar_t* pszPath)
{
    std::wstring strPath = pszPath;
    for (wchar_t& ch : strPath)
        if (ch == L'/')
            ch = L'\\';
    wchar_t szFull[MAX_PATH] = {0};
    if (GetFullPathNameW(strPath.c_str(), MAX_PATH, szFull, nullptr) == 0)
        return strPath;
    strPath = szFull;
    while (strPath.size() > 3 && strPath.back() == L'\\')
        strPath.pop_back();
    return strPath;
}

bool AddReaders(const wchar_t* pszList, FuzzOptions& options)
{
    std::string strList = Narrow(pszList) + ",";
    for (size_t nStart = 0, nComma; (nComma = strList.find(',', nStart)) != std::string::npos; nStart = nComma + 1) {
        const FuzzReader* pReader = FindFuzzReader(strList.substr(nStart, nComma - nStart));
        if (!pReader)
            return false;
        options.readers.push_back(pReader);
    }
    return true;
}

// For a campaign, under Wine, the host's memory file system, where writing a file
// costs a tenth of what it costs on disk; else, and for one case (which may crash
// and leave its input behind), the temporary folder.
std::wstring DefaultWorkRoot(bool bCampaign)
{
    wchar_t szTemp[MAX_PATH] = L"Z:\\dev\\shm\\";
    DWORD dwAttributes = GetFileAttributesW(szTemp);
    if (!bCampaign || dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        GetTempPathW(MAX_PATH, szTemp);
    wchar_t szRoot[MAX_PATH];
    // Wine numbers processes per prefix: the counter tells apart two prefixes' campaigns.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    _snwprintf(szRoot, MAX_PATH - 1, L"%lsvantor-fuzz-%lu-%08lx", szTemp, GetCurrentProcessId(),
               (unsigned long)counter.LowPart);
    szRoot[MAX_PATH - 1] = L'\0';
    return szRoot;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    FuzzOptions options;
    const FuzzReader* pWorker = nullptr;
    unsigned long long u8First = 0, u8End = 0;
    std::wstring strProgress;
    const FuzzReader* pOneCase = nullptr;  // --replay or --write-case
    bool bWriteCase = false;
    unsigned long long u8CaseIndex = 0;
    std::wstring strCaseFile;
    for (int i = 1; i < argc; ++i) {
        const std::wstring strArg = argv[i];
        const wchar_t* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long u8 = 0;
        if ((strArg == L"--replay" && i + 2 < argc) || (strArg == L"--write-case" && i + 3 < argc)) {
            pOneCase = FindFuzzReader(Narrow(argv[i + 1]));
            bWriteCase = strArg == L"--write-case";
            if (!pOneCase || (bWriteCase && !ParseNumber(argv[i + 2], u8CaseIndex))) {
                PrintUsage();
                return 2;
            }
            i += bWriteCase ? 2 : 1;
            strCaseFile = FullPath(argv[++i]);
            continue;
        }
        if (!pszValue) {
            PrintUsage();
            return 2;
        }
        ++i;
        bool bNumber = ParseNumber(pszValue, u8);
        if (strArg == L"--cases" && bNumber && u8 <= 0x7FFFFFFF)
            options.u4Cases = (uint32_t)u8;
        else if (strArg == L"--seed" && bNumber)
            options.u8Seed = u8;
        else if (strArg == L"--jobs" && bNumber && u8 >= 1 && u8 <= 8)
            options.u4Jobs = (uint32_t)u8;
        else if (strArg == L"--hang-seconds" && bNumber && u8 >= 1 && u8 <= 3600)
            options.dwHangMs = (DWORD)u8 * 1000;
        else if (strArg == L"--max-failures" && bNumber && u8 >= 1)
            options.u4MaxFailures = (uint32_t)u8;
        else if (strArg == L"--readers" && AddReaders(pszValue, options))
            continue;
        else if (strArg == L"--crash-dir")
            options.strCrashDir = FullPath(pszValue);
        else if (strArg == L"--work-dir")
            options.strWorkRoot = FullPath(pszValue);
        else if (strArg == L"--worker" && (pWorker = FindFuzzReader(Narrow(pszValue))) != nullptr)
            continue;
        else if (strArg == L"--first" && bNumber)
            u8First = u8;
        else if (strArg == L"--end" && bNumber)
            u8End = u8;
        else if (strArg == L"--progress")
            strProgress = pszValue;
        else {
            PrintUsage();
            return 2;
        }
    }
    if (options.strWorkRoot.empty())
        options.strWorkRoot = DefaultWorkRoot(pOneCase == nullptr);
    if (pOneCase && bWriteCase)
        return WriteFuzzCase(*pOneCase, options.u8Seed, (uint32_t)u8CaseIndex, strCaseFile, options.strWorkRoot);
    if (pOneCase)
        return ReplayFuzzCase(*pOneCase, strCaseFile, options.strWorkRoot);
    if (pWorker)
        return RunFuzzWorker(*pWorker, options.u8Seed, (uint32_t)u8First, (uint32_t)u8End, strProgress,
                             options.strWorkRoot);

    if (options.readers.empty())
        for (const FuzzReader& reader : FuzzReaders())
            options.readers.push_back(&reader);
    if (options.strCrashDir.empty())
        options.strCrashDir = FullPath(L"fuzz-crashes");
    return RunFuzzCampaign(options);
}
