// Extraction against a plain copy: a package of about 2,000 files and 200 MB is
// loaded and every entry put in place with ExtractFile, and the same files are
// copied with CopyFileW. Also: the copy loop with larger buffers, and the time to
// load the file list of a package of 100,000 entries. Prints figures; run under
// Wine with `make bench`.
#include <windows.h>
#include <stdio.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "package/PackageParser.h"

namespace {

// Writes v as four bytes, lowest first: 0x12345678 lands in the file as 78 56 34 12. Every number
// in the package goes through here.
void PutU32(FILE* f, uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

// One record of a list: a file, or in the root list a folder, with its offset, size and flag byte.
struct Entry {
    std::string strName;
    uint32_t u4Offset;  // relative to its block
    uint32_t u4Size;
    uint8_t u1Flags;
};

// Emits each record as offset, size, one flag byte, the name's bytes and then the name's length.
// The list closes with the block's base and the record count, so each length and count follows
// what it measures.
void PutRecords(FILE* f, const std::vector<Entry>& records, uint32_t u4Base)
{
    for (const Entry& r : records) {
        PutU32(f, r.u4Offset);
        PutU32(f, r.u4Size);
        fwrite(&r.u1Flags, 1, 1, f);
        fwrite(r.strName.data(), 1, r.strName.size(), f);
        PutU32(f, (uint32_t)r.strName.size());
    }
    PutU32(f, u4Base);
    PutU32(f, (uint32_t)records.size());
}

// Writes a package of nDirs folders holding sizes.size() / nDirs files each; when
// strSourceDir is given, every file is also written there for the plain copy.
void WritePackage(const std::wstring& strPackage, int nDirs, const std::vector<uint32_t>& sizes,
                  const std::wstring& strSourceDir)
{
    FILE* f = _wfopen(strPackage.c_str(), L"wb");
    // A 1 MiB block filled from a fixed seed feeds every file, so the package is the same from run
    // to run.
    std::vector<char> data(1 << 20);
    std::mt19937 rng(7);
    for (char& c : data)
        c = (char)rng();
    std::vector<Entry> rootRecords;
    size_t iFile = 0;
    // Sizes beyond nDirs * nPerDir are never written. 2,000 sizes in 20 folders give 100 files
    // each; 100,000 in 100 folders give 1,000.
    int nPerDir = (int)(sizes.size() / nDirs);
    for (int d = 0; d < nDirs; ++d) {
        // The folder's block starts here: its files' data first, then its record list.
        uint32_t u4DirStart = (uint32_t)ftell(f);
        std::vector<Entry> records;
        char szDir[16];
        snprintf(szDir, sizeof(szDir), "d%03d", d);
        if (!strSourceDir.empty())
            CreateDirectoryW((strSourceDir + L"\\" + std::wstring(szDir, szDir + strlen(szDir))).c_str(), nullptr);
        for (int i = 0; i < nPerDir; ++i, ++iFile) {
            char szName[32];
            snprintf(szName, sizeof(szName), "file%05d.bin", i);
            uint32_t u4Start = (uint32_t)ftell(f);
            uint32_t u4Size = sizes[iFile];
            // Starts each file at a different place in the random block, chosen so a file smaller
            // than the block fits before its end. For iFile 3 and a 10,000-byte file, nSkew is
            // 12,297 % 1,038,576 = 12,297, and the whole file goes out in one write.
            size_t nSkew = (iFile * 4099) % (data.size() - u4Size % data.size());
            FILE* pSource = nullptr;
            if (!strSourceDir.empty()) {
                std::string strRel = std::string(szDir) + "\\" + szName;
                pSource = _wfopen((strSourceDir + L"\\" + std::wstring(strRel.begin(), strRel.end())).c_str(), L"wb");
            }
            // A file larger than the rest of the block is written in pieces, each taken from nSkew
            // to the block's end.
            for (uint32_t u4Left = u4Size; u4Left > 0;) {
                uint32_t n = u4Left < data.size() - nSkew ? u4Left : (uint32_t)(data.size() - nSkew);
                fwrite(&data[nSkew], 1, n, f);
                if (pSource)
                    fwrite(&data[nSkew], 1, n, pSource);
                u4Left -= n;
            }
            if (pSource)
                fclose(pSource);
            // File offsets are stored relative to the folder block's start.
            records.push_back({szName, u4Start - u4DirStart, u4Size, 0});
        }
        PutRecords(f, records, u4DirStart);
        // A folder's root record has an absolute offset and a size that covers its data and its
        // record list. Folders carry flag 0x80 and files carry 0.
        rootRecords.push_back({szDir, u4DirStart, (uint32_t)ftell(f) - u4DirStart, 0x80});
    }
    // The root list has base 0, so its folder offsets stay absolute.
    PutRecords(f, rootRecords, 0);
    // A 21-byte text and its length end the package.
    fwrite("This is a file list .", 1, 21, f);
    PutU32(f, 21);
    fclose(f);
}

// Deletes a folder and everything below it, depth first, skipping . and .. entries. For a path
// that does not exist, FindFirstFileW fails, the final RemoveDirectoryW fails too, and nothing is
// reported.
void RemoveTree(const std::wstring& strPath)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((strPath + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring strName = fd.cFileName;
            if (strName == L"." || strName == L"..")
                continue;
            std::wstring strChild = strPath + L"\\" + strName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(strChild);
            else
                DeleteFileW(strChild.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(strPath.c_str());
}

// The reader's copy loop with another buffer size, for comparison.
double CopyEntriesWithBuffer(const CExtractFiles& package, const std::wstring& strDest, size_t nBuffer)
{
    std::vector<char> buffer(nBuffer);
    double t0 = BenchNow();
    const auto& list = package.GetFileList();
    for (int i = 0; i < list.GetSize(); ++i) {
        // Each entry opens the package afresh and seeks to its offset, so the timing includes one
        // open and close per entry.
        FILE* pIn = _wfopen(package.GetPackagePath(), L"rb");
        FILE* pOut = _wfopen((strDest + L"\\" + std::to_wstring(i) + L".bin").c_str(), L"wb");
        fseek(pIn, (long)list[i]._u4Offset, SEEK_SET);
        for (uint32_t u4Left = list[i]._u4Size; u4Left > 0;) {
            size_t n = fread(buffer.data(), 1, buffer.size(), pIn);
            // A read that returns nothing ends the entry short instead of looping forever.
            if (!n)
                break;
            // The last read may run past the entry, and only u4Left bytes of it are written: 1,500
            // bytes left with a 4,096-byte buffer writes 1,500.
            size_t nWant = n < u4Left ? n : u4Left;
            fwrite(buffer.data(), 1, nWant, pOut);
            u4Left -= (uint32_t)nWant;
        }
        fclose(pOut);
        fclose(pIn);
    }
    return BenchNow() - t0;
}

}  // namespace

int wmain()
{
    wchar_t szTemp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring strRoot = std::wstring(szTemp) + L"vantor-bench-extract";
    // Clears anything an earlier run left behind before the package is built.
    RemoveTree(strRoot);
    CreateDirectoryW(strRoot.c_str(), nullptr);
    std::wstring strSource = strRoot + L"\\source";
    CreateDirectoryW(strSource.c_str(), nullptr);

    // About 2,000 files, 200 MB: sizes from 1 KB to 199 KB.
    std::mt19937 rng(2026);
    std::vector<uint32_t> sizes(2000);
    uint64_t u8Total = 0;
    for (uint32_t& s : sizes) {
        // Sizes run from 1,024 to 203,775 bytes and average about 100 KB, so 2,000 of them come to
        // about 200 MB.
        s = 1024 + rng() % (198 * 1024);
        u8Total += s;
    }
    std::wstring strPackage = strRoot + L"\\CombineFile.combine";
    // Twenty folders of 100 files each; the copy loop below walks the same folder and file names
    // in the source folder.
    WritePackage(strPackage, 20, sizes, strSource);
    printf("package: %zu files, %.1f MB\n", sizes.size(), u8Total / 1048576.0);

    for (int round = 1; round <= 2; ++round) {
        std::wstring strCopy = strRoot + L"\\copy";
        std::wstring strExtract = strRoot + L"\\extract";
        CreateDirectoryW(strCopy.c_str(), nullptr);
        // The copy timing covers only folder creation and CopyFileW.
        double t0 = BenchNow();
        for (int d = 0; d < 20; ++d) {
            wchar_t szDir[16];
            swprintf(szDir, 16, L"\\d%03d", d);
            CreateDirectoryW((strCopy + szDir).c_str(), nullptr);
            for (int i = 0; i < 100; ++i) {
                wchar_t szName[32];
                swprintf(szName, 32, L"\\file%05d.bin", i);
                CopyFileW((strSource + szDir + szName).c_str(), (strCopy + szDir + szName).c_str(), FALSE);
            }
        }
        double tCopy = BenchNow() - t0;

        // The extract timing includes loading the file list as well as extracting every entry.
        t0 = BenchNow();
        CPackageParser parser;
        parser.GetPackage().LoadFileList(strPackage.c_str());
        const auto& list = parser.GetPackage().GetFileList();
        int nFailed = 0;
        int32_t bReboot = 0;
        for (int i = 0; i < list.GetSize(); ++i) {
            // Failures are counted, not stopped on, so each round tries every entry.
            if (!parser.ExtractFile(list[i]._strPath, (strExtract + list[i]._strPath.Str()).c_str(), 0, &bReboot))
                ++nFailed;
        }
        double tExtract = BenchNow() - t0;
        printf("round %d: CopyFileW %.2f s, load + ExtractFile %.2f s (%d failed), ratio %.2f\n", round, tCopy,
               tExtract, nFailed, tExtract / tCopy);
        // Both destinations are removed, so the next round starts from empty folders.
        RemoveTree(strCopy);
        RemoveTree(strExtract);
    }

    CExtractFiles package;
    package.LoadFileList(strPackage.c_str());
    // Each buffer size copies every entry into a fresh folder, which is removed afterwards.
    for (size_t nBuffer : {(size_t)1024, (size_t)4096, (size_t)65536}) {
        std::wstring strOut = strRoot + L"\\buffer";
        CreateDirectoryW(strOut.c_str(), nullptr);
        double t = CopyEntriesWithBuffer(package, strOut, nBuffer);
        printf("copy loop with a %6zu-byte buffer: %.2f s\n", nBuffer, t);
        RemoveTree(strOut);
    }

    // The file list of 100,000 entries (1 byte each) in 100 folders.
    std::wstring strBig = strRoot + L"\\big.combine";
    // An empty source folder means nothing is written outside the package: 100,000 one-byte files
    // in 100 folders of 1,000.
    WritePackage(strBig, 100, std::vector<uint32_t>(100000, 1), L"");
    // Only LoadFileList falls inside this timing.
    double t0 = BenchNow();
    CExtractFiles big;
    BOOL bLoaded = big.LoadFileList(strBig.c_str());
    double tLoad = BenchNow() - t0;
    printf("file list of %d entries: loaded=%d in %.3f s\n", big.GetFileList().GetSize(), bLoaded, tLoad);

    RemoveTree(strRoot);
    return 0;
}
