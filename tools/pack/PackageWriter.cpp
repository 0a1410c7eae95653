/*
 * Builds a package file from a PackageNode tree, and builds that tree from a host folder.
 * ScanFolder walks the folder, converting names to the target code page and keeping files by path.
 * WritePackage checks every folder's names, then Writer::Block writes each directory depth-first
 * as its children's data, their records and a trailer. It ends the file with the signature and its
 * length, so a reader starts from the end. Writer tracks the position itself, and record offsets
 * and the 2 GiB bound rest on it.
 */
#include "tools/pack/PackageWriter.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/pack/CodePage.h"

namespace {

const char SIGNATURE[] = "This is a file list .";
const uint64_t MAX_PACKAGE = 0x7FFFFFFF;  // positions are signed 32-bit offsets
const size_t MAX_NAME = 259;

class Writer {
public:
    explicit Writer(FILE* pFile) : _pFile(pFile) {}

    bool U32(uint32_t v)
    {
        unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                              (unsigned char)(v >> 24)};
        return Bytes(b, 4);
    }
    bool Bytes(const void* p, size_t n)
    {
        // Tested before writing on a 64-bit position, so no stored position passes 0x7FFFFFFF and
        // Block's uint32_t casts stay exact.
        if (_u8Pos + n > MAX_PACKAGE) {
            _strError = "the package would reach 2 GiB";
            return false;
        }
        if (n && fwrite(p, 1, n, _pFile) != n) {
            _strError = "write failed";
            return false;
        }
        _u8Pos += n;
        return true;
    }
    // Streams 64 KiB chunks, so large files need not fit in memory. u4Size is the bytes actually
    // written, also on failure.
    bool CopyFile(const std::string& strPath, uint32_t& u4Size)
    {
        FILE* pIn = fopen(strPath.c_str(), "rb");
        if (!pIn) {
            _strError = "cannot read " + strPath;
            return false;
        }
        uint64_t u8Start = _u8Pos;
        char buffer[65536];
        size_t n;
        bool ok = true;
        while (ok && (n = fread(buffer, 1, sizeof(buffer), pIn)) > 0)
            ok = Bytes(buffer, n);
        if (ok && ferror(pIn)) {
            _strError = "cannot read " + strPath;
            ok = false;
        }
        fclose(pIn);
        u4Size = (uint32_t)(_u8Pos - u8Start);
        return ok;
    }

    // Writes the block of one directory; u4Base is its first byte's position.
    bool Block(const PackageNode& dir)
    {
        struct Rec {
            uint32_t u4Offset, u4Size;
            uint8_t u1Flags;
            const std::string* pName;
        };
        // Example at position 0 with one 10-byte file "a": data at 0-9, then the record (offset 0,
        // size 10, flag 0, "a", length 1) at 10-23, then base 0 and count 1 at 24-31.
        uint32_t u4Base = (uint32_t)_u8Pos;
        std::vector<Rec> records;
        for (const PackageNode& child : dir.children) {
            uint32_t u4Start = (uint32_t)_u8Pos;
            uint32_t u4Size = 0;
            if (child.bDirectory) {
                if (!Block(child))
                    return false;
                // A directory's size covers its whole block, its own list and trailer included, so
                // the reader finds that list's end at offset plus size.
                u4Size = (uint32_t)_u8Pos - u4Start;
            } else if (!child.strSourcePath.empty()) {
                if (!CopyFile(child.strSourcePath, u4Size))
                    return false;
            } else {
                if (!Bytes(child.strData.data(), child.strData.size()))
                    return false;
                u4Size = (uint32_t)child.strData.size();
            }
            records.push_back({u4Start - u4Base, u4Size, (uint8_t)(child.bDirectory ? 0x80 : 0x00), &child.strName});
        }
        for (const Rec& r : records) {
            // The name length comes after the name, so a backward reader meets it first.
            if (!U32(r.u4Offset) || !U32(r.u4Size) || !Bytes(&r.u1Flags, 1) ||
                !Bytes(r.pName->data(), r.pName->size()) || !U32((uint32_t)r.pName->size()))
                return false;
        }
        // The trailer is base then count, and the reader reads the count first.
        return U32(u4Base) && U32((uint32_t)records.size());
    }

    const std::string& Error() const { return _strError; }

private:
    FILE* _pFile;
    uint64_t _u8Pos = 0;
    std::string _strError;
};

// Per folder, refuses empty names, names over 259 bytes and equal names, found as adjacent after
// sorting. It recurses with the kMaxPackageDepth bound, counting the root as depth 0.
bool CheckNames(const PackageNode& dir, const std::string& strWhere, int nDepth, std::string& strError)
{
    if (nDepth > kMaxPackageDepth) {
        strError = "folders nested deeper than " + std::to_string(kMaxPackageDepth) + " levels at '" + strWhere + "'";
        return false;
    }
    std::vector<std::string> names;
    for (const PackageNode& child : dir.children) {
        if (child.strName.empty() || child.strName.size() > MAX_NAME) {
            strError = "entry name of " + std::to_string(child.strName.size()) + " bytes in '" + strWhere +
                       "' (1 to 259 allowed)";
            return false;
        }
        names.push_back(child.strName);
        if (child.bDirectory && !CheckNames(child, strWhere + "/" + child.strName, nDepth + 1, strError))
            return false;
    }
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
        strError = "two entries with one name in '" + strWhere + "'";
        return false;
    }
    return true;
}

bool ScanLevel(const std::string& strFolder, unsigned int nCodePage, int nDepth, PackageNode& root,
               std::string& strError);

}  // namespace

bool ScanFolder(const std::string& strFolder, unsigned int nCodePage, PackageNode& root, std::string& strError)
{
    return ScanLevel(strFolder, nCodePage, 0, root, strError);
}

namespace {

// One folder of the tree. The depth bound also ends a loop of linked folders.
bool ScanLevel(const std::string& strFolder, unsigned int nCodePage, int nDepth, PackageNode& root,
               std::string& strError)
{
    if (nDepth > kMaxPackageDepth) {
        strError = strFolder + ": folders nested deeper than " + std::to_string(kMaxPackageDepth) + " levels";
        return false;
    }
    DIR* pDir = opendir(strFolder.c_str());
    if (!pDir) {
        strError = "cannot read the folder " + strFolder;
        return false;
    }
    std::vector<std::string> names;
    // readdir gives no set order. Sorting makes the scan, and which error comes first, repeatable.
    while (struct dirent* pEntry = readdir(pDir)) {
        std::string strName = pEntry->d_name;
        if (strName != "." && strName != "..")
            names.push_back(strName);
    }
    closedir(pDir);
    std::sort(names.begin(), names.end());

    root.bDirectory = true;
    for (const std::string& strName : names) {
        std::string strPath = strFolder + "/" + strName;
        struct stat st;
        // stat follows links, so a link is stored as the folder or file it leads to.
        if (stat(strPath.c_str(), &st) != 0) {
            strError = "cannot read " + strPath;
            return false;
        }
        PackageNode node;
        // If two names convert to the same bytes, CheckNames refuses them in WritePackage.
        if (!Utf8ToCodePage(strName, nCodePage, node.strName, strError)) {
            strError = "the name of " + strPath + ": " + strError;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!ScanLevel(strPath, nCodePage, nDepth + 1, node, strError))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            node.strSourcePath = strPath;
        } else {
            strError = strPath + " is neither a file nor a folder";
            return false;
        }
        root.children.push_back(node);
    }
    // Stored names sort in byte order of the target code page.
    std::sort(root.children.begin(), root.children.end(),
              [](const PackageNode& a, const PackageNode& b) { return a.strName < b.strName; });
    return true;
}

}  // namespace

bool WritePackage(const PackageNode& root, const std::string& strOutPath, std::string& strError)
{
    // Names are checked before any file is created, so a bad tree leaves nothing behind.
    if (!CheckNames(root, "", 0, strError))
        return false;
    // Writing a .part file and renaming it keeps a partial package from ever standing at
    // strOutPath.
    std::string strTemp = strOutPath + ".part";
    FILE* pFile = fopen(strTemp.c_str(), "wb");
    if (!pFile) {
        strError = "cannot write " + strOutPath;
        return false;
    }
    Writer writer(pFile);
    bool ok = writer.Block(root) && writer.Bytes(SIGNATURE, sizeof(SIGNATURE) - 1) &&
              writer.U32(sizeof(SIGNATURE) - 1);
    // fclose can fail while flushing. When writing had already failed, the writer's own message is
    // kept instead.
    if (fclose(pFile) != 0 && ok) {
        ok = false;
        strError = "cannot write " + strOutPath;
    } else if (!ok) {
        strError = writer.Error();
    }
    if (ok && rename(strTemp.c_str(), strOutPath.c_str()) != 0) {
        ok = false;
        strError = "cannot write " + strOutPath;
    }
    // Any failure removes the temporary file.
    if (!ok)
        remove(strTemp.c_str());
    return ok;
}
