/*
 * Builds the valid inputs that the campaign damages, one set per reader, together with the byte
 * offsets of each seed's 32-bit fields so that the mutator can aim values at them. Package, config
 * and PNG seeds are made here in every process; PNGs are written through the GUI driver's writer
 * and read back. The language and log seeds are read from the seed folder, so PrepareSeedFiles
 * must fill that folder before MakeLangSeeds or MakeLogSeeds runs. The whole-file helpers here are
 * also what the worker uses to write each case, and RepairPngCrcs recomputes chunk CRCs after
 * damage.
 */
#include "bench/fuzz/FuzzSeeds.h"

#include <windows.h>
#include <stdio.h>
#include <stdint.h>

#include <zlib.h>

#include "log/OvLog.h"
#include "log/TraceRecord.h"
#include "tests/config/SampleConfig.h"
#include "tests/guidriver/GuiDriver.h"
#include "tests/package/PackageImage.h"

namespace {

// Folder of the running executable, keeping its trailing backslash. If the path has no backslash,
// rfind gives npos, npos + 1 wraps to 0, and the result is empty.
std::wstring ProgramDir()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring strPath = szPath;
    return strPath.substr(0, strPath.rfind(L'\\') + 1);
}

// Most significant byte first, as PNG stores its lengths; the caller must make sure that nAt + 4
// is within the data.
uint32_t BigEndian32(const std::string& data, size_t nAt)
{
    return ((uint32_t)(unsigned char)data[nAt] << 24) | ((uint32_t)(unsigned char)data[nAt + 1] << 16) |
           ((uint32_t)(unsigned char)data[nAt + 2] << 8) | (uint32_t)(unsigned char)data[nAt + 3];
}

// The length field of every chunk, and the picture's width and height.
std::vector<size_t> PngFields(const std::string& data)
{
    std::vector<size_t> fields;
    // Starts after the 8-byte PNG signature. A chunk is a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, so 12 bytes is the smallest whole chunk. For example, IHDR at 8 with
    // length 13 gives the fields 8, 16 and 20, and the walk moves to 8 + 12 + 13 = 33.
    for (size_t nAt = 8; nAt + 12 <= data.size();) {
        fields.push_back(nAt);
        if (data.compare(nAt + 4, 4, "IHDR") == 0) {
            // The chunk's data starts 8 bytes in: its first two words are the width and the
            // height.
            fields.push_back(nAt + 8);
            fields.push_back(nAt + 12);
        }
        nAt += 12 + BigEndian32(data, nAt);
    }
    return fields;
}

// The package's lists, records and signature length.
std::vector<size_t> PackageFields(const PackageImage& image)
{
    std::vector<size_t> fields;
    for (const auto& count : image.countAt) {
        fields.push_back(count.second);      // count
        fields.push_back(count.second - 4);  // base
    }
    for (const auto& record : image.recordAt) {
        // Length of the last path component: for "a\\bc" it is 4 - 1 - 1 = 2. When there is no
        // backslash, rfind gives npos, the subtraction wraps, and the result is the whole length.
        size_t nName = record.first.size() - record.first.rfind('\\') - 1;
        fields.push_back(record.second);              // offset
        fields.push_back(record.second + 4);          // size
        fields.push_back(record.second + 9 + nName);  // name length
    }
    fields.push_back(image.bytes.size() - 4);  // signature length
    return fields;
}

// fields is taken by value and stored in the seed. An empty file is treated as a failure, the same
// as an unreadable one.
bool ReadSeedFile(const std::wstring& strPath, std::vector<size_t> fields, std::vector<FuzzSeed>& seeds)
{
    FuzzSeed seed;
    if (!ReadFileBytes(strPath, seed.bytes) || seed.bytes.empty()) {
        fwprintf(stderr, L"bench_fuzz: the seed %ls cannot be read\n", strPath.c_str());
        return false;
    }
    seed.fieldAt = fields;
    seeds.push_back(seed);
    return true;
}

// Log records as the installer writes them: levels 1 to 3, line breaks, code-page
// text, and one message that fills the record's message field.
bool WriteLogSeed(const std::wstring& strPath)
{
    // Only a folder that this call created is removed at the end. The logger's file is named after
    // the executable: bench_fuzz.exe writes C:\Log\bench_fuzzLog.dat. A file left from an earlier
    // run is deleted first, so that only these records are read back.
    bool bMadeFolder = CreateDirectoryW(L"C:\\Log", nullptr) != FALSE;
    wchar_t szExe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring strBase = wcsrchr(szExe, L'\\') + 1;
    std::wstring strLogFile = L"C:\\Log\\" + strBase.substr(0, strBase.rfind(L'.')) + L"Log.dat";
    DeleteFileW(strLogFile.c_str());

    OvLogSetMode(2);
    OvLogStartup();
    OVLOG(OV_LOG_INFO, "CPackageParser::Initialize()->szTempPath = %S", L"C:\\Users\\user\\Temp\\");
    OVLOG(OV_LOG_WARNING, "CPngImage::Load()->%S is not a PNG picture: %s.", L"C:\\W\\logo.png", "bad signature");
    OVLOG(OV_LOG_ERROR, "CPackageExecutor::CopyFile()->Failed to copy file form %s to %s! Last error: %d.",
          "C:\\a\r\nb", "C:\\\xD6\xD0\xCE\xC4", 5);
    OVLOG(OV_LOG_INFO, "%s", std::string(OV_TRACE_MESSAGE_CHARS, 'M').c_str());
    OVLOG(OV_LOG_INFO, "Set language, id = %d", 1);
    // The file is read back only after the logger has shut down and mode 1 has been restored.
    OvLogShutdown();
    OvLogSetMode(1);

    std::string data;
    // More bytes than the header are required, so at least part of one record must be present.
    bool bResult = ReadFileBytes(strLogFile, data) && data.size() > OV_TRACE_FILE_HEADER &&
                   WriteFileBytes(strPath, data);
    DeleteFileW(strLogFile.c_str());
    if (bMadeFolder)
        RemoveDirectoryW(L"C:\\Log");
    if (!bResult)
        fwprintf(stderr, L"bench_fuzz: the logger's file sink wrote no log file (%ls)\n", strLogFile.c_str());
    return bResult;
}

}  // namespace

bool ReadFileBytes(const std::wstring& strPath, std::string& data)
{
    // Cleared first, so a file that cannot be opened leaves the data empty. The file is read in 64
    // KiB blocks until a read returns zero bytes. A failing ReadFile returns false and keeps what
    // was already read.
    data.clear();
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    char buffer[65536];
    DWORD dwRead = 0;
    BOOL bOk;
    while ((bOk = ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr)) && dwRead > 0)
        data.append(buffer, dwRead);
    CloseHandle(hFile);
    return bOk != FALSE;
}

bool WriteFileBytes(const std::wstring& strPath, const std::string& data)
{
    // Overwritten in place and then cut: under Wine, cutting a file to zero length
    // first (CREATE_ALWAYS) costs ten times as much as the write.
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    // Empty data skips WriteFile, so dwWritten stays 0 and matches the size. SetEndOfFile drops
    // whatever a longer earlier case left: after 1000 bytes, writing 10 bytes removes bytes 10 to
    // 999.
    BOOL bOk = (data.empty() || WriteFile(hFile, data.data(), (DWORD)data.size(), &dwWritten, nullptr)) &&
               SetEndOfFile(hFile);
    CloseHandle(hFile);
    return bOk && dwWritten == data.size();
}

bool PrepareSeedFiles(const std::wstring& strSeedDir)
{
    std::wstring strSigned = ProgramDir() + FUZZ_BUILD_SEED_DIR L"\\" FUZZ_LANG_FILE_NAME;
    // The copy overwrites any existing file. The log seed is still written when this copy fails,
    // so that both failures are printed in one run.
    bool bLang = CopyFileW(strSigned.c_str(), (strSeedDir + L"\\" FUZZ_LANG_FILE_NAME).c_str(), FALSE) != FALSE;
    if (!bLang)
        fwprintf(stderr, L"bench_fuzz: no signed language file at %ls (error %lu)\n", strSigned.c_str(),
                 GetLastError());
    bool bLog = WriteLogSeed(strSeedDir + L"\\log.dat");
    return bLang && bLog;
}

bool MakePackageSeeds(const std::wstring&, std::vector<FuzzSeed>& seeds)
{
    // Nested folders (some empty), files of several sizes, the entries the installer
    // looks for, and a flat folder of many small files.
    PkgNode deep = PkgNode::File("bottom.txt", "deep");
    // Each pass wraps the previous tree, so the outermost folder is "a" and the result is
    // a\b\c\d\e\f\bottom.txt.
    for (const char* pszName : {"f", "e", "d", "c", "b", "a"})
        deep = PkgNode::Dir(pszName, {deep});
    std::vector<PkgNode> flat;
    for (int i = 0; i < 24; ++i)
        flat.push_back(PkgNode::File("file" + std::to_string(i) + ".dat", std::string(i, (char)('a' + i))));
    PkgNode trees[] = {
        PkgNode::Dir("", {PkgNode::Dir("PackageFiles",
                                       {PkgNode::File("InstallConfig.xml", SampleConfig().substr(0, 200)),
                                        PkgNode::File("InstallConfig_EN.ini", std::string(40, '\x5A')),
                                        PkgNode::Dir("ProgramFiles(x86)",
                                                     {PkgNode::Dir("QuillAssist",
                                                                   {PkgNode::File("Assist.dll", "MZ\x90\x00"),
                                                                    PkgNode::Dir("Res", {PkgNode::File("Logo.png",
                                                                                                       "\x89PNG")}),
                                                                    PkgNode::Dir("Empty", {})})})}),
                          PkgNode::File("readme.txt", "read me"), deep, PkgNode::File("empty.bin", "")}),
        PkgNode::Dir("", {PkgNode::Dir("flat", flat), PkgNode::File("last", "x")}),
    };
    for (const PkgNode& tree : trees) {
        PackageImage image(tree);
        seeds.push_back({image.bytes, PackageFields(image)});
    }
    return true;
}

bool MakeConfigSeeds(const std::wstring&, std::vector<FuzzSeed>& seeds)
{
    // Config seeds carry no field offsets, so SetField falls back to aligned or end positions for
    // them.
    seeds.push_back({SampleConfig(), {}});
    // UTF-8, every macro, an entry with every flag, an empty source.
    seeds.push_back({"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<config name=\"InstallConfig\"><global><img>"
                     "<logo src=\"\\PackageFiles\\logo.png\" dest=\"$(ExtractDir)\\logo.png\"/>"
                     "<ico src=\"\\PackageFiles\\a.ico\" dest=\"$(ExtractDir)\\a.ico\"/>"
                     "<splash src=\"\\PackageFiles\\s.bmp\" dest=\"$(ExtractDir)\\s.bmp\"/></img>"
                     "<lang><cn src=\"\\PackageFiles\\InstallConfig_CN.ini\" dest=\"$(ExtractDir)\\CN.ini\"/>"
                     "<tc src=\"\\PackageFiles\\InstallConfig_TC.ini\" dest=\"$(ExtractDir)\\TC.ini\"/>"
                     "<en src=\"\\PackageFiles\\InstallConfig_EN.ini\" dest=\"$(ExtractDir)\\EN.ini\"/></lang>"
                     "<uninstall src=\"\" dest=\"$(ProgramFiles_x86)\\Q\\Uninstall.exe\"/></global>"
                     "<install><files>"
                     "<file src=\"\\PackageFiles\\a.dll\" dest=\"$(System32_x86)\\a.dll\" is64Bit=\"false\" "
                     "needRegister=\"TRUE\" share=\"true\" equalVersionNoCopy=\"True\"/>"
                     "<file src=\"\\PackageFiles\\b.dll\" dest=\"$(System32_x64)\\b.dll\" is64Bit=\"true\"/>"
                     "<file src=\"\\PackageFiles\\c.txt\" dest=\"$(Windows)\\$(Unknown)\\c.txt\"/>"
                     "</files></install></config>\n",
                     {}});
    return true;
}

bool MakeLangSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds)
{
    // The header's reserved words, key, key length, plain and body lengths, time stamp.
    return ReadSeedFile(strSeedDir + L"\\" FUZZ_LANG_FILE_NAME, {0, 4, 8, 36, 40, 44, 48, 52, 56, 60}, seeds);
}

bool MakePngSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds)
{
    const struct {
        int nWidth, nHeight;
        bool bAlpha;
    } pictures[] = {{24, 16, true}, {5, 7, false}, {300, 2, true}};
    std::wstring strPath = strSeedDir + L"\\png-seed.png";
    for (const auto& picture : pictures) {
        std::vector<uint8_t> pixels((size_t)picture.nWidth * picture.nHeight * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (uint8_t)(i * 7 + i / 5);
        FuzzSeed seed;
        if (!guidriver::WritePngImage(strPath.c_str(), picture.nWidth, picture.nHeight, pixels.data(),
                                      picture.bAlpha) ||
            !ReadFileBytes(strPath, seed.bytes)) {
            fwprintf(stderr, L"bench_fuzz: the PNG seed %ls cannot be written\n", strPath.c_str());
            return false;
        }
        seed.fieldAt = PngFields(seed.bytes);
        seeds.push_back(seed);
    }
    // Every picture goes through the same temporary path, which is deleted once all three pictures
    // have been read.
    DeleteFileW(strPath.c_str());
    return true;
}

bool MakeLogSeeds(const std::wstring& strSeedDir, std::vector<FuzzSeed>& seeds)
{
    if (!ReadSeedFile(strSeedDir + L"\\log.dat", {}, seeds))
        return false;
    // Level, time stamp, process and thread ids, line and counter of every record.
    FuzzSeed& seed = seeds.back();
    // Only whole records after the header get offsets; a partial record at the end gets none.
    for (size_t nAt = OV_TRACE_FILE_HEADER; nAt + OV_TRACE_RECORD_SIZE <= seed.bytes.size();
         nAt += OV_TRACE_RECORD_SIZE)
        for (size_t nField : {0, 132, 136, 140, 144, 148, 4256, 4260})
            seed.fieldAt.push_back(nAt + nField);
    return true;
}

void RepairPngCrcs(std::string& data)
{
    for (size_t nAt = 8; nAt + 12 <= data.size();) {
        uint32_t u4Length = BigEndian32(data, nAt);
        // The walk stops at the first chunk whose length runs past the data, leaving that chunk's
        // CRC and all later ones as they are. nAt + 12 <= size keeps the subtraction from
        // wrapping.
        if (u4Length > data.size() - nAt - 12)
            return;
        // The CRC covers the type and the data: 4 + length bytes starting at nAt + 4. It is stored
        // big-endian right after the data. For length 13 at offset 8, the CRC is computed over
        // bytes 12 to 28, written to bytes 29 to 32, and the next chunk starts at 33.
        uint32_t u4Crc = (uint32_t)crc32(0, (const Bytef*)data.data() + nAt + 4, 4 + u4Length);
        size_t nCrcAt = nAt + 8 + u4Length;
        for (int i = 0; i < 4; ++i)
            data[nCrcAt + i] = (char)(u4Crc >> (8 * (3 - i)));
        nAt = nCrcAt + 4;
    }
}
