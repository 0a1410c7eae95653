// Where the time of an installation goes: after the package is unpacked, each piece of
// the work of Install is timed on its own, the per-entry pieces of ExtractFile over
// every configured file, and the copy loop is set against other ways of copying.
#include "bench/install/EngineProfile.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/install/BenchFiles.h"
#include "config/InstallConfig.h"
#include "config/TextValue.h"
#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "util/Utils.h"

namespace {

struct Entry {
    const CFileInfo* pInfo;
    std::wstring strDest;
    std::wstring strTemp;
};

std::wstring FolderOf(const std::wstring& strPath)
{
    const size_t iSlash = strPath.rfind(L'\\');
    return iSlash == std::wstring::npos ? std::wstring() : strPath.substr(0, iSlash + 1);
}

// A copy loop through plain handles, the package opened for every entry.
bool CopyWithHandles(const std::wstring& strPackage, const CFileInfo& info, const std::wstring& strDest,
                     std::vector<char>& buffer)
{
    HANDLE hIn = CreateFileW(strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hIn == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hOut = CreateFileW(strDest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    bool bOk = hOut != INVALID_HANDLE_VALUE;
    LARGE_INTEGER position;
    position.QuadPart = info._u4Offset;
    bOk = bOk && SetFilePointerEx(hIn, position, nullptr, FILE_BEGIN);
    for (uint32_t u4Left = info._u4Size; bOk && u4Left > 0;) {
        DWORD dwWant = u4Left < buffer.size() ? u4Left : (DWORD)buffer.size();
        DWORD dwRead = 0, dwWritten = 0;
        bOk = ReadFile(hIn, buffer.data(), dwWant, &dwRead, nullptr) && dwRead > 0 &&
              WriteFile(hOut, buffer.data(), dwRead, &dwWritten, nullptr) && dwWritten == dwRead;
        u4Left -= dwRead;
    }
    if (hOut != INVALID_HANDLE_VALUE)
        CloseHandle(hOut);
    CloseHandle(hIn);
    return bOk;
}

// A copy loop through one handle of the package held for all entries (CopyEntry in a
// run, with a buffer of a size of choice).
bool CopyWithHeldHandle(HANDLE hIn, const CFileInfo& info, const std::wstring& strDest, std::vector<char>& buffer)
{
    HANDLE hOut = CreateFileW(strDest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hOut == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER position;
    position.QuadPart = info._u4Offset;
    bool bOk = SetFilePointerEx(hIn, position, nullptr, FILE_BEGIN);
    for (uint32_t u4Left = info._u4Size; bOk && u4Left > 0;) {
        DWORD dwWant = u4Left < buffer.size() ? u4Left : (DWORD)buffer.size();
        DWORD dwRead = 0, dwWritten = 0;
        bOk = ReadFile(hIn, buffer.data(), dwWant, &dwRead, nullptr) && dwRead > 0 &&
              WriteFile(hOut, buffer.data(), dwRead, &dwWritten, nullptr) && dwWritten == dwRead;
        u4Left -= dwRead;
    }
    CloseHandle(hOut);
    return bOk;
}

// The entry written straight from a view of the whole package: one write per entry.
bool CopyFromView(const char* pView, const CFileInfo& info, const std::wstring& strDest)
{
    HANDLE hOut = CreateFileW(strDest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hOut == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    bool bOk = WriteFile(hOut, pView + info._u4Offset, info._u4Size, &dwWritten, nullptr) && dwWritten == info._u4Size;
    CloseHandle(hOut);
    return bOk;
}

// Writes "name seconds" lines for the parent run.
class CStopwatch {
public:
    explicit CStopwatch(FILE* pResult) : _pResult(pResult) {}
    void Start() { _t0 = BenchNow(); }
    double Stop(const char* pszName)
    {
        const double dSeconds = BenchNow() - _t0;
        if (pszName)
            fprintf(_pResult, "%s %.6f\n", pszName, dSeconds);
        return dSeconds;
    }

private:
    FILE* _pResult;
    double _t0 = 0;
};

void DeleteAll(const std::vector<Entry>& entries, bool bTemp)
{
    for (const Entry& entry : entries)
        DeleteFileW((bTemp ? entry.strTemp : entry.strDest).c_str());
}

// Ways of doing one piece of work, each over every entry, timed in rotation: the
// machine may be shared, so each figure is the median of its rounds.
struct Variant {
    const char* pszName;
    std::function<void()> work;
    std::function<void()> undo;  // untimed: leaves the place as before
};

void CompareInRotation(std::vector<Variant>& variants, FILE* pResult)
{
    const int nRounds = 5;
    std::vector<std::vector<double>> times(variants.size());
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant& v = variants[(k + nRound) % variants.size()];
            const double t0 = BenchNow();
            v.work();
            times[(k + nRound) % variants.size()].push_back(BenchNow() - t0);
            v.undo();
        }
    }
    for (size_t k = 0; k < variants.size(); ++k) {
        std::sort(times[k].begin(), times[k].end());
        fprintf(pResult, "%s %.6f\n", variants[k].pszName, times[k][times[k].size() / 2]);
    }
}

// The copy loops: the former ones, CopyEntry outside a run (the package opened for each
// entry) and inside one (one handle of the package), and for comparison a loop of
// its own over one handle and the entries written straight from a view of the package.
void CompareCopyLoops(CExtractFiles& package, const std::wstring& strPackage, const std::vector<Entry>& entries,
                      FILE* pResult)
{
    HANDLE hPackage =
        CreateFileW(strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hMapping = hPackage == INVALID_HANDLE_VALUE
                          ? nullptr
                          : CreateFileMappingW(hPackage, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* pView = hMapping ? (const char*)MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    std::vector<char> small(1024), medium(65536), large(1024 * 1024);
    auto undo = [&] { DeleteAll(entries, false); };
    auto undoTemp = [&] { DeleteAll(entries, true); };
    std::vector<Variant> copies = {
        {"copy_buffer_1024",
         [&] {
             for (const Entry& e : entries)
                 CopyWithHandles(strPackage, *e.pInfo, e.strDest, small);
         },
         undo},
        {"copy_buffer_65536",
         [&] {
             for (const Entry& e : entries)
                 CopyWithHandles(strPackage, *e.pInfo, e.strDest, medium);
         },
         undo},
        {"copy_held_handle",
         [&] {
             for (const Entry& e : entries)
                 CopyWithHeldHandle(hPackage, *e.pInfo, e.strDest, large);
         },
         undo},
        {"copy_held_handle_65536",
         [&] {
             for (const Entry& e : entries)
                 CopyWithHeldHandle(hPackage, *e.pInfo, e.strDest, medium);
         },
         undo},
        {"copy_view",
         [&] {
             for (const Entry& e : entries)
                 if (pView)
                     CopyFromView(pView, *e.pInfo, e.strDest);
         },
         undo},
        {"copy_entry",
         [&] {
             for (const Entry& e : entries)
                 package.CopyEntry(*e.pInfo, e.strDest.c_str());
         },
         undo},
        {"copy_entry_run",
         [&] {
             CExtractRun run(package);
             for (const Entry& e : entries)
                 package.CopyEntry(*e.pInfo, e.strDest.c_str());
         },
         undo},
    };
    CompareInRotation(copies, pResult);

    // A new destination as ExtractFile had it (the package opened for each entry, a 64 KB
    // buffer, the destination's test, the rename by name), the same in a run, and the
    // copy placed through its open handle in a run.
    std::vector<Variant> placing = {
        {"place_before",
         [&] {
             for (const Entry& e : entries) {
                 CopyWithHandles(strPackage, *e.pInfo, e.strTemp, medium);
                 GetFileAttributesW(e.strDest.c_str());
                 _wrename(e.strTemp.c_str(), e.strDest.c_str());
             }
         },
         undo},
        {"place_rename_run",
         [&] {
             CExtractRun run(package);
             for (const Entry& e : entries) {
                 package.CopyEntry(*e.pInfo, e.strTemp.c_str());
                 GetFileAttributesW(e.strDest.c_str());
                 _wrename(e.strTemp.c_str(), e.strDest.c_str());
             }
         },
         undo},
        {"place_open_run",
         [&] {
             CExtractRun run(package);
             bool bPlaced = false;
             for (const Entry& e : entries)
                 package.ExtractEntryAndPlace(e.pInfo->_strPath, e.strTemp.c_str(), e.strDest.c_str(), bPlaced);
         },
         [&] {
             undo();
             undoTemp();
         }},
    };
    CompareInRotation(placing, pResult);
    if (pView)
        UnmapViewOfFile(pView);
    if (hMapping)
        CloseHandle(hMapping);
    if (hPackage != INVALID_HANDLE_VALUE)
        CloseHandle(hPackage);
}

// The package resource written to a file: in one write, as before, and as
// WriteResourceToFile writes it now.
void CompareResourceWrites(CPackageParser* pParser, HMODULE hSetup, const std::wstring& strPath, FILE* pResult)
{
    HRSRC hResource =
        FindResourceW(hSetup, MAKEINTRESOURCEW(PACKAGE_RESOURCE_ID), MAKEINTRESOURCEW(PACKAGE_RESOURCE_TYPE));
    HGLOBAL hData = hResource ? LoadResource(hSetup, hResource) : nullptr;
    const void* pData = hData ? LockResource(hData) : nullptr;
    const DWORD dwSize = hResource ? SizeofResource(hSetup, hResource) : 0;
    if (!pData)
        return;
    auto undo = [&] { DeleteFileW(strPath.c_str()); };
    std::vector<Variant> writes = {
        {"write_resource_whole",
         [&] {
             HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             DWORD dwWritten = 0;
             WriteFile(hFile, pData, dwSize, &dwWritten, nullptr);
             CloseHandle(hFile);
         },
         undo},
        {"write_resource", [&] { pParser->WriteResourceToFile(PACKAGE_RESOURCE_ID, strPath.c_str()); }, undo},
    };
    CompareInRotation(writes, pResult);
}

}  // namespace

void ProfileInstall(FILE* pResult, HMODULE hSetup)
{
    CPackageParser* pParser = GetPackageParser();
    CExtractFiles& package = pParser->GetPackage();
    const std::wstring strPackage = package.GetPackagePath().GetString();
    CStopwatch watch(pResult);

    // The steps of Install besides the files: the shortcut step loads the three language
    // files and the current one again, and makes the shortcuts.
    int32_t nCurrent = 0;
    pParser->GetLanguage(nCurrent);
    watch.Start();
    for (int32_t nLanguage : {0, 1, 2, (int)nCurrent})
        pParser->GetInstallCfgFile(nLanguage);
    watch.Stop("language_loads");
    {
        CPackageExecutor engine(nullptr);
        watch.Start();
        engine.ApplyShortcuts(1);
        watch.Stop("shortcuts");
        watch.Start();
        engine.ApplyShortcuts(3);
        watch.Stop("shortcuts_removed");
    }

    // The package resource once more, to a file of its own.
    CStringW strDir;
    pParser->GetExtractDir(strDir);
    CompareResourceWrites(pParser, hSetup, std::wstring(strDir.GetString()) + L"ResourceAgain.combine", pResult);

    CInstallFileList files;
    GetInstallConfig()->GetFiles(files);
    std::vector<Entry> entries;
    const auto& list = package.GetFileList();
    for (int i = 0; i < files.GetSize(); ++i) {
        const std::wstring strSrc = files[i].src.GetWide();
        for (int j = 0; j < list.GetSize(); ++j) {
            if (list[j]._strPath.Str() == strSrc) {
                const std::wstring strDest = files[i].dest.GetWide();
                entries.push_back({&list[j], strDest, strDest + L".ovf"});
                break;
            }
        }
    }
    if (entries.empty())
        return;
    // The install folder: dest is <folder>\dNNN\fNNNNN.bin.
    const std::wstring strEntryFolder = FolderOf(entries[0].strDest);
    const std::wstring strInstall = FolderOf(strEntryFolder.substr(0, strEntryFolder.size() - 1));

    watch.Start();
    for (const Entry& entry : entries)
        CreateDirectoryPath(FolderOf(entry.strDest).c_str());
    watch.Stop("folders");
    watch.Start();
    for (const Entry& entry : entries)
        GetFileAttributesW(FolderOf(entry.strDest).c_str());
    watch.Stop("folder_probe");

    // What one new file costs the file system, as a yardstick.
    watch.Start();
    for (const Entry& entry : entries)
        CloseHandle(CreateFileW(entry.strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    watch.Stop("create_empty");
    DeleteAll(entries, true);

    // ExtractFile's pieces: the entry to a temporary name, the destination's tests, the
    // rename, the trace records.
    watch.Start();
    for (const Entry& entry : entries)
        package.CopyEntry(*entry.pInfo, entry.strTemp.c_str());
    watch.Stop("copy_entry_single");
    watch.Start();
    for (const Entry& entry : entries)
        GetFileAttributesW(entry.strDest.c_str());
    watch.Stop("exists_missing");
    watch.Start();
    for (const Entry& entry : entries)
        _wrename(entry.strTemp.c_str(), entry.strDest.c_str());
    watch.Stop("rename");
    watch.Start();
    for (const Entry& entry : entries) {
        CTextValue src(entry.pInfo->_strPath.GetString(), CP_ACP), dest(entry.strDest.c_str(), CP_ACP);
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Extract file: %s->%s.", src.GetAnsi(), dest.GetAnsi());
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->bEqualVersionNoCopy = %d", 0);
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Firstly, the file will be extracted to %s", dest.GetAnsi());
    }
    watch.Stop("trace");
    DeleteAll(entries, false);

    CompareCopyLoops(package, strPackage, entries, pResult);

    // The whole of ExtractFile, for the sum, in a run as the deployment has it.
    int32_t bReboot = 0;
    watch.Start();
    {
        CExtractRun run(package);
        for (int i = 0; i < files.GetSize(); ++i)
            pParser->ExtractFile(files[i].src.GetWide(), files[i].dest.GetWide(), 0, &bReboot);
    }
    watch.Stop("extract_file");
    RemoveTree(strInstall.substr(0, strInstall.size() - 1));
}
