/*
 * Reads a package's file list from its end, mirroring the layout PackageWriter writes. ReadList
 * finds the trailing signature, Reader::List reads one directory's records backward from the
 * list's end, and Reader::Directory seeks to each subdirectory's block end to do the same,
 * depth-first. The FILE position is the shared state: each read steps back over its field, so each
 * call relies on where the previous one left it.
 */
#include "tools/pack/PackageReader.h"
#include "tools/pack/PackageWriter.h"

#include <stdio.h>

#include <set>

namespace {

struct Record {
    uint32_t u4Offset = 0, u4Size = 0;
    uint8_t u1Flags = 0;
    std::string strName;
};

class Reader {
public:
    explicit Reader(FILE* pFile) : _pFile(pFile) {}

    bool Back(long n) { return fseek(_pFile, -n, SEEK_CUR) == 0; }
    bool U32(uint32_t& v)
    {
        unsigned char b[4];
        if (fread(b, 1, 4, _pFile) != 4)
            return false;
        // Little-endian. b[3] is widened before the 24-bit shift so a set high bit cannot overflow
        // int.
        v = b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
        return true;
    }
    // The 4-byte length ends at the current position: step back over it, back over the bytes, read
    // them, and step back again. This leaves the position at the string's first byte. Lengths of
    // 260 or more fail, matching the writer's 259-byte names.
    bool String(std::string& s)
    {
        uint32_t n = 0;
        if (!Back(4) || !U32(n) || n >= 260 || !Back(4 + (long)n))
            return false;
        s.assign(n, '\0');
        if (n && fread(&s[0], 1, n, _pFile) != n)
            return false;
        return Back((long)n);
    }
    bool List(uint32_t& u4Base, std::vector<Record>& records)
    {
        long nEnd = ftell(_pFile);
        // A list is named by its end position. Visiting one twice fails, so offsets pointing back
        // into a read list cannot loop.
        if (nEnd < 0 || !_listsRead.insert(nEnd).second)
            return false;
        uint32_t u4Count = 0;
        if (!Back(4) || !U32(u4Count) || !Back(8) || !U32(u4Base) || !Back(4))
            return false;
        for (uint32_t i = 0; i < u4Count; ++i) {
            Record r;
            uint8_t f = 0;
            // Per record, backward: name, flag byte, size, then offset. This leaves the position
            // at the previous record's end, so records come out in reverse storage order.
            if (!String(r.strName) || !Back(1) || fread(&f, 1, 1, _pFile) != 1 || !Back(5) || !U32(r.u4Size) ||
                !Back(8) || !U32(r.u4Offset) || !Back(4))
                return false;
            r.u1Flags = f;
            records.push_back(r);
        }
        return true;
    }
    bool Directory(const Record& dir, const std::string& strPrefix, int nDepth, std::vector<PackageEntry>& out)
    {
        if (nDepth > kMaxPackageDepth)
            return false;
        std::string strPath = strPrefix;
        // Example: "Data" under "\" gives "\Data", and its file "a.txt" gives "\Data\a.txt".
        if (strPath.empty() || strPath.back() != '\\')
            strPath += '\\';
        strPath += dir.strName;
        uint32_t u4Base = 0;
        std::vector<Record> records;
        // A directory's block ends right after its own list, so offset plus size is that list's
        // end. The int32_t cast turns positions past 0x7FFFFFFF negative, so the seek fails.
        if (fseek(_pFile, (long)(int32_t)(dir.u4Offset + dir.u4Size), SEEK_SET) != 0 || !List(u4Base, records))
            return false;
        for (Record& r : records) {
            r.u4Offset += u4Base;
            if (r.u1Flags & 0x80) {
                if (!Directory(r, strPath, nDepth + 1, out))
                    return false;
            } else {
                out.push_back({strPath + "\\" + r.strName, r.u4Offset, r.u4Size});
            }
        }
        return true;
    }

private:
    FILE* _pFile;
    std::set<long> _listsRead;
};

bool ReadList(FILE* pFile, const std::string& strPath, std::vector<PackageEntry>& entries, std::string& strError)
{
    Reader reader(pFile);
    std::string strSignature;
    uint32_t u4Base = 0;
    std::vector<Record> root;
    bool ok = fseek(pFile, 0, SEEK_END) == 0 && reader.String(strSignature);
    if (!ok || strSignature != "This is a file list .") {
        strError = strPath + " is not a package (no signature at its end)";
        return false;
    }
    if (!reader.List(u4Base, root)) {
        strError = strPath + ": the root list is damaged";
        return false;
    }
    for (Record& r : root) {
        r.u4Offset += u4Base;
        // At the root, a directory needs flags of exactly 0x80, and files keep bare names without
        // a backslash.
        if (r.u1Flags == 0x80)
            reader.Directory(r, "\\", 1, entries);
        else
            entries.push_back({r.strName, r.u4Offset, r.u4Size});
    }
    return true;
}

}  // namespace

bool ReadPackageList(const std::string& strPath, std::vector<PackageEntry>& entries, std::string& strError)
{
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) {
        strError = "cannot read " + strPath;
        return false;
    }
    bool bOk = ReadList(pFile, strPath, entries, strError);
    fclose(pFile);
    return bOk;
}

bool ReadPackageListOf(const std::string& strPackage, const std::string& strWhat, std::vector<PackageEntry>& entries,
                       std::string& strError)
{
    // fmemopen refuses an empty buffer; an empty package has no signature either.
    FILE* pFile = strPackage.empty() ? nullptr : fmemopen((void*)strPackage.data(), strPackage.size(), "rb");
    if (!pFile) {
        strError = strWhat + " is not a package (no signature at its end)";
        return false;
    }
    bool bOk = ReadList(pFile, strWhat, entries, strError);
    fclose(pFile);
    return bOk;
}
