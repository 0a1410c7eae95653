// Where the time of an installation goes: after the package is unpacked, each piece of
// the per-entry work of ExtractFile is timed on its own over every configured file,
// and the copy loop is set against other ways of copying an entry out of the package.
#include "bench/install/EngineProfile.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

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
};

std::wstring FolderOf(const std::wstring& strPath)
{
    const size_t iSlash = strPath.rfind(L'\\');
    return iSlash == std::wstring::npos ? std::wstring() : strPath.substr(0, iSlash + 1);
}

// The copy loop of the package reader with another buffer and plain handles.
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

// The entry written straight from a view of the package: one WriteFile per entry.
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
// Opened anew, as the reader does, but read through a view of the entry's range.
bool CopyThroughOwnView(const std::wstring& strPackage, const CFileInfo& info, const std::wstring& strDest)
{
    HANDLE hIn = CreateFileW(strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hIn == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = false;
    HANDLE hMapping = CreateFileMappingW(hIn, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (hMapping) {
        const DWORD dwStart = info._u4Offset & ~(DWORD)0xFFFF;
        const char* pView =
            (const char*)MapViewOfFile(hMapping, FILE_MAP_READ, 0, dwStart, info._u4Offset - dwStart + info._u4Size);
        if (pView) {
            CFileInfo shifted = info;
            shifted._u4Offset = info._u4Offset - dwStart;
            bOk = CopyFromView(pView, shifted, strDest);
            UnmapViewOfFile(pView);
        }
        CloseHandle(hMapping);
    }
    CloseHandle(hIn);
    return bOk;
}

// The package kept open between entries, one read and one write per entry.
bool CopyFromOpenPackage(HANDLE hPackage, const CFileInfo& info, const std::wstring& strDest, std::vector<char>& buffer)
{
    if (buffer.size() < info._u4Size)
        buffer.resize(info._u4Size);
    HANDLE hOut = CreateFileW(strDest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hOut == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER position;
    position.QuadPart = info._u4Offset;
    DWORD dwRead = 0, dwWritten = 0;
    bool bOk = SetFilePointerEx(hPackage, position, nullptr, FILE_BEGIN) &&
               ReadFile(hPackage, buffer.data(), info._u4Size, &dwRead, nullptr) && dwRead == info._u4Size &&
               WriteFile(hOut, buffer.data(), dwRead, &dwWritten, nullptr) && dwWritten == dwRead;
    CloseHandle(hOut);
    return bOk;
}

class CStopwatch {
public:
    explicit CStopwatch(FILE* pResult) : _pResult(pResult) {}
    void Start() { _t0 = BenchNow(); }
    void Stop(const char* pszName) { fprintf(_pResult, "%s %.6f\n", pszName, BenchNow() - _t0); }

private:
    FILE* _pResult;
    double _t0 = 0;
};

}  // namespace

void ProfileInstall(FILE* pResult)
{
    CPackageParser* pParser = GetPackageParser();
    const CExtractFiles& package = pParser->GetPackage();
    const std::wstring strPackage = package.GetPackagePath().GetString();
    CStopwatch watch(pResult);

    // The steps of Install besides the files: four language loads (the shortcut step
    // walks the three languages and goes back to the current one), the shortcuts.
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
    watch.Start();
    for (int i = 0; i < files.GetSize(); ++i) {
        const std::wstring strSrc = files[i].src.GetWide();
        for (int j = 0; j < list.GetSize(); ++j) {
            if (list[j]._strPath.GetString() == strSrc) {
                entries.push_back({&list[j], files[i].dest.GetWide()});
                break;
            }
        }
    }
    watch.Stop("search");
    if (entries.empty())
        return;
    // The install folder: the first destination's folder's parent (dest is <folder>\dNNN\fNNNNN.bin).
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

    // The temporary name beside the destination, then the rename to the destination.
    CExtractFiles& writable = pParser->GetPackage();
    watch.Start();
    for (const Entry& entry : entries)
        writable.CopyEntry(*entry.pInfo, (entry.strDest + L".ovf").c_str());
    watch.Stop("copy_entry");
    watch.Start();
    for (const Entry& entry : entries) {
        SetFileAttributesW(entry.strDest.c_str(), FILE_ATTRIBUTE_NORMAL);
        GetFileAttributesW(entry.strDest.c_str());
    }
    watch.Stop("attributes");
    watch.Start();
    for (const Entry& entry : entries)
        _wrename((entry.strDest + L".ovf").c_str(), entry.strDest.c_str());
    watch.Stop("rename");
    watch.Start();
    for (const Entry& entry : entries)
        DeleteFileW(entry.strDest.c_str());
    watch.Stop("delete");

    // The three trace records of every entry, with their text conversions.
    watch.Start();
    for (const Entry& entry : entries) {
        CTextValue src(entry.pInfo->_strPath.GetString(), CP_ACP), dest(entry.strDest.c_str(), CP_ACP);
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Extract file: %s->%s.", src.GetAnsi(), dest.GetAnsi());
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->bEqualVersionNoCopy = %d", 0);
        OVLOG(OV_LOG_INFO, "CPackageParser::ExtractFile()->Firstly, the file will be extracted to %s", dest.GetAnsi());
    }
    watch.Stop("trace");

    // Other copy loops over the same entries, in rotation, three rounds: the machine is
    // shared, so the fastest round of each is the figure.
    HANDLE hPackage = CreateFileW(strPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hMapping = hPackage == INVALID_HANDLE_VALUE ? nullptr
                                                       : CreateFileMappingW(hPackage, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* pView = hMapping ? (const char*)MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    const int VARIANTS = 7;
    const char* const names[VARIANTS] = {"copy_entry_again", "copy_handles_1024",   "copy_handles_65536",
                                         "copy_handles_1048576", "copy_view_each",  "copy_view",
                                         "copy_open_once"};
    double best[VARIANTS];
    for (double& d : best)
        d = 1e9;
    std::vector<char> buffer(1048576);
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (int v = 0; v < VARIANTS; ++v) {
            const double t0 = BenchNow();
            for (const Entry& entry : entries) {
                switch (v) {
                case 0: writable.CopyEntry(*entry.pInfo, entry.strDest.c_str()); break;
                case 1: buffer.resize(1024); CopyWithHandles(strPackage, *entry.pInfo, entry.strDest, buffer); break;
                case 2: buffer.resize(65536); CopyWithHandles(strPackage, *entry.pInfo, entry.strDest, buffer); break;
                case 3: buffer.resize(1048576); CopyWithHandles(strPackage, *entry.pInfo, entry.strDest, buffer); break;
                case 4: CopyThroughOwnView(strPackage, *entry.pInfo, entry.strDest); break;
                case 5: if (pView) CopyFromView(pView, *entry.pInfo, entry.strDest); break;
                case 6: CopyFromOpenPackage(hPackage, *entry.pInfo, entry.strDest, buffer); break;
                }
            }
            const double dSeconds = BenchNow() - t0;
            if (dSeconds < best[v])
                best[v] = dSeconds;
            for (const Entry& entry : entries)
                DeleteFileW(entry.strDest.c_str());
        }
    }
    for (int v = 0; v < VARIANTS; ++v)
        fprintf(pResult, "%s %.6f\n", names[v], best[v]);
    if (pView)
        UnmapViewOfFile(pView);
    if (hMapping)
        CloseHandle(hMapping);
    if (hPackage != INVALID_HANDLE_VALUE)
        CloseHandle(hPackage);

    // The whole of ExtractFile, for the sum.
    int32_t bReboot = 0;
    watch.Start();
    for (int i = 0; i < files.GetSize(); ++i)
        pParser->ExtractFile(files[i].src.GetWide(), files[i].dest.GetWide(), 0, &bReboot);
    watch.Stop("extract_file");
    RemoveTree(strInstall.substr(0, strInstall.size() - 1));
}
