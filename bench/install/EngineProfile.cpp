// Where the time of an installation goes: after the package is unpacked, each piece of
// the work of Install is timed on its own, the per-entry pieces of ExtractFile over
// every configured file, and the copy loop is set against other ways of copying.
#include "bench/install/EngineProfile.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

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

// A copy loop through one handle of the package held for all entries.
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

// The other copy loops, in rotation over two rounds: the machine may be shared, so the
// faster round of each is the figure.
void CompareCopyLoops(CExtractFiles& package, const std::wstring& strPackage, const std::vector<Entry>& entries,
                      FILE* pResult)
{
    HANDLE hPackage =
        CreateFileW(strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hMapping = hPackage == INVALID_HANDLE_VALUE
                          ? nullptr
                          : CreateFileMappingW(hPackage, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* pView = hMapping ? (const char*)MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    const char* const names[] = {"copy_buffer_1024", "copy_buffer_65536", "copy_view", "copy_held_handle",
                                 "copy_entry_again"};
    const int nLoops = 5;
    double best[nLoops] = {1e9, 1e9, 1e9, 1e9, 1e9};
    CStopwatch watch(pResult);
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (int v = 0; v < nLoops; ++v) {
            std::vector<char> buffer(v == 0 ? 1024 : v == 3 ? 1024 * 1024 : 65536);
            watch.Start();
            for (const Entry& entry : entries) {
                if (v < 2)
                    CopyWithHandles(strPackage, *entry.pInfo, entry.strDest, buffer);
                else if (v == 2 && pView)
                    CopyFromView(pView, *entry.pInfo, entry.strDest);
                else if (v == 3)
                    CopyWithHeldHandle(hPackage, *entry.pInfo, entry.strDest, buffer);
                else if (v == 4)
                    package.CopyEntry(*entry.pInfo, entry.strDest.c_str());
            }
            const double dSeconds = watch.Stop(nullptr);
            if (dSeconds < best[v])
                best[v] = dSeconds;
            DeleteAll(entries, false);
        }
    }
    for (int v = 0; v < nLoops; ++v)
        fprintf(pResult, "%s %.6f\n", names[v], best[v]);
    if (pView)
        UnmapViewOfFile(pView);
    if (hMapping)
        CloseHandle(hMapping);
    if (hPackage != INVALID_HANDLE_VALUE)
        CloseHandle(hPackage);
}

}  // namespace

void ProfileInstall(FILE* pResult)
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
    const std::wstring strResourceCopy = std::wstring(strDir.GetString()) + L"ResourceAgain.combine";
    watch.Start();
    pParser->WriteResourceToFile(PACKAGE_RESOURCE_ID, strResourceCopy.c_str());
    watch.Stop("write_resource");
    DeleteFileW(strResourceCopy.c_str());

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
    watch.Stop("copy_entry");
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

    // The whole of ExtractFile, for the sum.
    int32_t bReboot = 0;
    watch.Start();
    for (int i = 0; i < files.GetSize(); ++i)
        pParser->ExtractFile(files[i].src.GetWide(), files[i].dest.GetWide(), 0, &bReboot);
    watch.Stop("extract_file");
    RemoveTree(strInstall.substr(0, strInstall.size() - 1));
}
