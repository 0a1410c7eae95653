/*
 * Parses a PE32 or PE32+ image held in memory, flattens its three-level resource tree (type, name,
 * language) into a list of PeResource records, and lets callers replace entries before a fresh
 * tree is written. Parse checks the headers and the section table, then ReadTree and ReadDirectory
 * walk the tree recursively; RvaToOffset maps every tree address to file bytes. Build sorts and
 * regroups the list and lays out directories, data entries, names and data in one buffer. It then
 * either overwrites the last section or appends a new one, and patches the size fields, the
 * resource directory slot and the checksum. Save writes Build's output through a temporary file,
 * and an image loaded with LoadForReading cannot be built.
 */
#include "tools/pack/PeResources.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// Load stops reading once past this size and Parse then refuses the image; Build refuses a result
// that would pass it.
const uint32_t MAX_IMAGE = 0x7FFFFFFF;
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32PLUS_MAGIC = 0x20B;
// Indexes into the data directory array, where each slot is 8 bytes: an RVA, then a size.
const uint32_t DIR_RESOURCE = 2;
const uint32_t DIR_SECURITY = 4;
const uint32_t SECTION_HEADER_SIZE = 40;
const uint32_t RSRC_CHARACTERISTICS = 0x40000040;  // initialised data, readable
// In an entry's name field it marks a name given by offset; in its target field it marks a
// subdirectory.
const uint32_t HIGH_BIT = 0x80000000;
// Counted over one whole walk by _nDirectoriesRead, which Parse resets before each load.
const int MAX_DIRECTORIES = 65536;  // a tree that claims more is damaged (or a loop)

// Little-endian: bytes 0x34, 0x12 at off give 0x1234. The caller must keep off + 1 inside the
// string.
uint16_t Get16(const std::string& s, size_t off)
{
    return (uint16_t)((unsigned char)s[off] | ((unsigned char)s[off + 1] << 8));
}

// Two 16-bit halves, the low half first.
uint32_t Get32(const std::string& s, size_t off)
{
    return (uint32_t)Get16(s, off) | ((uint32_t)Get16(s, off + 2) << 16);
}

// Overwrites bytes that already exist; the string must be long enough, because it is not grown.
void Put16(std::string& s, size_t off, uint16_t v)
{
    s[off] = (char)(v & 0xFF);
    s[off + 1] = (char)(v >> 8);
}

void Put32(std::string& s, size_t off, uint32_t v)
{
    Put16(s, off, (uint16_t)(v & 0xFFFF));
    Put16(s, off + 2, (uint16_t)(v >> 16));
}

// Rounds v up to a multiple of a: AlignUp(13, 8) is 16 and AlignUp(16, 8) stays 16. The value a
// must be nonzero.
uint32_t AlignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// True for 1, 2, 4 and so on; zero fails.
bool IsPowerOfTwo(uint32_t v)
{
    return v && !(v & (v - 1));
}

// The resource tree in the loader's order: types, then names, then languages.
struct LangNode {
    uint16_t u2Language;
    // Points into the _resources vector, so it stays valid only while that vector is not changed;
    // Build is const, so it is not changed there.
    const PeResource* pResource;
};
struct NameNode {
    PeResourceKey key;
    std::vector<LangNode> langs;
};
struct TypeNode {
    PeResourceKey key;
    std::vector<NameNode> names;
};

}  // namespace

// Named keys sort before numbered ones, whatever their values. Names compare by UTF-16 code units
// and numbers numerically: the name "A" precedes ID 1, and ID 3 precedes ID 10.
bool PeResourceKey::operator<(const PeResourceKey& other) const
{
    if (bNamed != other.bNamed)
        return bNamed;
    return bNamed ? strName < other.strName : u2Id < other.u2Id;
}

bool CPeImage::Load(const std::string& strPath, std::string& strError)
{
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) {
        strError = "cannot read " + strPath;
        return false;
    }
    std::string strBytes;
    char buffer[65536];
    size_t n;
    // Reading stops once the buffer has passed MAX_IMAGE, so an oversized file ends up over the
    // limit and Parse rejects it without the whole file being read.
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0 && strBytes.size() <= MAX_IMAGE)
        strBytes.append(buffer, n);
    // ferror separates a read failure from the normal end of file, which also ends the loop.
    bool bError = ferror(pFile) != 0;
    fclose(pFile);
    if (bError) {
        strError = "cannot read " + strPath;
        return false;
    }
    return LoadBytes(strBytes, strPath, strError);
}

bool CPeImage::LoadBytes(const std::string& strBytes, const std::string& strWhat, std::string& strError)
{
    return Parse(strBytes, strWhat, false, strError);
}

bool CPeImage::LoadForReading(const std::string& strBytes, const std::string& strWhat, std::string& strError)
{
    return Parse(strBytes, strWhat, true, strError);
}

bool CPeImage::Parse(const std::string& strBytes, const std::string& strWhat, bool bReadOnly, std::string& strError)
{
    // Copies the bytes and clears all state from any earlier load, so a failed parse leaves no
    // resources from a previous image.
    _strImage = strBytes;
    _strWhat = strWhat;
    _bReadOnly = bReadOnly;
    _sections.clear();
    _resources.clear();
    _u4RsrcRva = _u4RsrcSize = _u4RsrcSection = 0;
    _nDirectoriesRead = 0;
    // s refers to the stored copy, which the later reads and Build use.
    const std::string& s = _strImage;
    const std::string strNot = strWhat + " is not a Windows executable";

    if (s.size() > MAX_IMAGE) {
        strError = strWhat + " is larger than 2 GiB";
        return false;
    }
    // 64 bytes covers the DOS header up to its PE offset field at 0x3C.
    if (s.size() < 64 || s[0] != 'M' || s[1] != 'Z') {
        strError = strNot + " (no MZ header)";
        return false;
    }
    _u4PeOffset = Get32(s, 0x3C);
    // 24 bytes covers the 4-byte signature plus the 20-byte file header.
    if ((uint64_t)_u4PeOffset + 24 > s.size() || s.compare(_u4PeOffset, 4, std::string("PE\0\0", 4)) != 0) {
        strError = strNot + " (no PE header)";
        return false;
    }
    // NumberOfSections is at +6 and SizeOfOptionalHeader at +20 of the PE signature.
    uint32_t u4Sections = Get16(s, _u4PeOffset + 6);
    uint32_t u4OptionalSize = Get16(s, _u4PeOffset + 20);
    _u4OptionalOffset = _u4PeOffset + 24;
    // At least 2 bytes are needed to read the magic.
    if ((uint64_t)_u4OptionalOffset + u4OptionalSize > s.size() || u4OptionalSize < 2) {
        strError = strNot + " (optional header cut short)";
        return false;
    }
    uint16_t u2Magic = Get16(s, _u4OptionalOffset);
    if (u2Magic != PE32_MAGIC && u2Magic != PE32PLUS_MAGIC) {
        strError = strNot + " (unknown optional header magic)";
        return false;
    }
    // NumberOfRvaAndSizes is at 92 in PE32 and at 108 in PE32+, because PE32+ drops BaseOfData and
    // widens ImageBase and the stack and heap sizes, which moves the field 16 bytes later.
    uint32_t u4CountField = u2Magic == PE32_MAGIC ? 92 : 108;
    if (u4OptionalSize < u4CountField + 4) {
        strError = strNot + " (optional header cut short)";
        return false;
    }
    _u4DataDirOffset = _u4OptionalOffset + u4CountField + 4;
    _u4DataDirCount = Get32(s, _u4OptionalOffset + u4CountField);
    // Each slot is 8 bytes, and the whole array must fit inside the declared optional header; for
    // example, 16 slots need 128 bytes after the count field.
    if ((uint64_t)(_u4DataDirOffset - _u4OptionalOffset) + (uint64_t)_u4DataDirCount * 8 > u4OptionalSize) {
        strError = strNot + " (data directories run past the optional header)";
        return false;
    }
    // The resource slot is index 2, so at least three slots are needed.
    if (_u4DataDirCount <= DIR_RESOURCE) {
        strError = strWhat + " has no slot for a resource directory";
        return false;
    }
    // SectionAlignment, FileAlignment and SizeOfHeaders, which Build needs to place and size a new
    // section.
    _u4SectionAlignment = Get32(s, _u4OptionalOffset + 32);
    _u4FileAlignment = Get32(s, _u4OptionalOffset + 36);
    _u4SizeOfHeaders = Get32(s, _u4OptionalOffset + 60);
    // Zero or non-power-of-two values are refused, which also keeps AlignUp in Build from dividing
    // by zero.
    if (!IsPowerOfTwo(_u4SectionAlignment) || !IsPowerOfTwo(_u4FileAlignment) ||
        _u4FileAlignment > _u4SectionAlignment) {
        strError = strNot + " (bad section or file alignment)";
        return false;
    }

    // The section table follows the optional header at its declared size, not at the size the
    // magic implies.
    uint32_t u4Table = _u4OptionalOffset + u4OptionalSize;
    if ((uint64_t)u4Table + (uint64_t)u4Sections * SECTION_HEADER_SIZE > s.size()) {
        strError = strNot + " (section table cut short)";
        return false;
    }
    for (uint32_t i = 0; i < u4Sections; ++i) {
        Section sec;
        sec.u4HeaderOffset = u4Table + i * SECTION_HEADER_SIZE;
        memcpy(sec.szName, s.data() + sec.u4HeaderOffset, 8);
        sec.u4VirtualSize = Get32(s, sec.u4HeaderOffset + 8);
        sec.u4VirtualAddress = Get32(s, sec.u4HeaderOffset + 12);
        sec.u4SizeOfRawData = Get32(s, sec.u4HeaderOffset + 16);
        sec.u4PointerToRawData = Get32(s, sec.u4HeaderOffset + 20);
        sec.u4Characteristics = Get32(s, sec.u4HeaderOffset + 36);
        // Sections without raw data are accepted wherever their pointer points.
        if (sec.u4SizeOfRawData && (uint64_t)sec.u4PointerToRawData + sec.u4SizeOfRawData > s.size()) {
            strError = strNot + " (a section's data runs past the end of the file)";
            return false;
        }
        _sections.push_back(sec);
    }

    // Slot 4 is the certificate table, and a nonzero size there means the image is signed.
    // Read-only loads skip this check.
    if (!bReadOnly && _u4DataDirCount > DIR_SECURITY && Get32(s, _u4DataDirOffset + DIR_SECURITY * 8 + 4) != 0) {
        strError = strWhat + " carries an Authenticode signature, which changing its resources would break; "
                             "sign the result instead";
        return false;
    }
    _u4RsrcRva = Get32(s, _u4DataDirOffset + DIR_RESOURCE * 8);
    _u4RsrcSize = Get32(s, _u4DataDirOffset + DIR_RESOURCE * 8 + 4);
    // An image without a resource directory loads with an empty resource list.
    if (_u4RsrcRva == 0)
        return true;
    return ReadTree(strError);
}

// Returns the first section whose raw data holds the whole range; bytes that exist only in the
// virtual size do not count. Example: a section at RVA 0x2000 with raw data at 0x600 of size 0x400
// maps RVA 0x2010 with size 16 to offset 0x610, while size 0x3F8 at that RVA fails.
bool CPeImage::RvaToOffset(uint32_t u4Rva, uint32_t u4Size, uint32_t& u4Offset) const
{
    for (const Section& sec : _sections) {
        if (u4Rva < sec.u4VirtualAddress)
            continue;
        // 64-bit, so adding u4Size cannot wrap.
        uint64_t u8Delta = u4Rva - sec.u4VirtualAddress;
        if (u8Delta + u4Size <= sec.u4SizeOfRawData) {
            u4Offset = sec.u4PointerToRawData + (uint32_t)u8Delta;
            return true;
        }
    }
    return false;
}

bool CPeImage::ReadTree(std::string& strError)
{
    uint32_t u4Root;
    // The root directory header is 16 bytes.
    if (!RvaToOffset(_u4RsrcRva, 16, u4Root)) {
        strError = _strWhat + ": the resource directory lies outside the image's sections";
        return false;
    }
    // The loop does not break, so when several sections contain the RVA the last one is kept;
    // Build uses this index to decide whether the section can be rewritten in place.
    for (uint32_t i = 0; i < _sections.size(); ++i) {
        const Section& sec = _sections[i];
        if (_u4RsrcRva >= sec.u4VirtualAddress && _u4RsrcRva - sec.u4VirtualAddress < sec.u4SizeOfRawData)
            _u4RsrcSection = i;
    }
    // Filled level by level as the walk descends, and copied whole at each leaf.
    PeResource path;
    return ReadDirectory(0, 0, path, strError);
}

bool CPeImage::ReadKey(uint32_t u4NameField, PeResourceKey& key, std::string& strError) const
{
    // Reset, so a reused key carries no earlier name.
    key = PeResourceKey();
    // Without the high bit, the low 16 bits are the ID.
    if (!(u4NameField & HIGH_BIT)) {
        key.u2Id = (uint16_t)u4NameField;
        return true;
    }
    key.bNamed = true;
    uint32_t u4Offset;
    // With the high bit, the rest is an offset from the tree's start to a 16-bit length followed
    // by that many UTF-16 units. The length is read first, then the whole string's range is
    // checked before any unit is copied.
    if (!RvaToOffset(_u4RsrcRva + (u4NameField & ~HIGH_BIT), 2, u4Offset)) {
        strError = _strWhat + ": a resource name lies outside the image";
        return false;
    }
    uint32_t u4Length = Get16(_strImage, u4Offset);
    if (!RvaToOffset(_u4RsrcRva + (u4NameField & ~HIGH_BIT), 2 + 2 * u4Length, u4Offset)) {
        strError = _strWhat + ": a resource name lies outside the image";
        return false;
    }
    for (uint32_t i = 0; i < u4Length; ++i)
        key.strName.push_back((char16_t)Get16(_strImage, u4Offset + 2 + 2 * i));
    return true;
}

bool CPeImage::ReadDirectory(uint32_t u4DirOffset, int nLevel, PeResource& path, std::string& strError)
{
    const std::string strDamaged = _strWhat + ": damaged resource directory";
    // Counts every directory in the walk, so a tree whose offsets point back at an ancestor fails
    // here instead of recursing without end.
    if (++_nDirectoriesRead > MAX_DIRECTORIES) {
        strError = strDamaged + " (too many directories)";
        return false;
    }
    uint32_t u4Offset;
    if (!RvaToOffset(_u4RsrcRva + u4DirOffset, 16, u4Offset)) {
        strError = strDamaged + " (a directory lies outside the image)";
        return false;
    }
    // The named and ID entry counts are at 12 and 14. The 8-byte entries follow the 16-byte
    // header, so the full array's range is checked before any entry is read.
    uint32_t u4Count = (uint32_t)Get16(_strImage, u4Offset + 12) + Get16(_strImage, u4Offset + 14);
    if (!RvaToOffset(_u4RsrcRva + u4DirOffset, 16 + 8 * u4Count, u4Offset)) {
        strError = strDamaged + " (a directory's entries lie outside the image)";
        return false;
    }
    for (uint32_t i = 0; i < u4Count; ++i) {
        uint32_t u4NameField = Get32(_strImage, u4Offset + 16 + 8 * i);
        uint32_t u4Target = Get32(_strImage, u4Offset + 16 + 8 * i + 4);
        PeResourceKey key;
        if (!ReadKey(u4NameField, key, strError))
            return false;
        bool bSubdirectory = (u4Target & HIGH_BIT) != 0;
        // Type, name and language: exactly three levels, data only at the last.
        if (bSubdirectory != (nLevel < 2)) {
            strError = strDamaged + " (not three levels deep)";
            return false;
        }
        // Each level overwrites only its own part of path, so sibling subtrees reuse the parts set
        // above them.
        if (nLevel == 0) {
            path.type = key;
        } else if (nLevel == 1) {
            path.name = key;
        } else {
            if (key.bNamed) {
                strError = strDamaged + " (a named language)";
                return false;
            }
            path.u2Language = key.u2Id;
        }
        if (bSubdirectory) {
            if (!ReadDirectory(u4Target & ~HIGH_BIT, nLevel + 1, path, strError))
                return false;
            continue;
        }
        uint32_t u4Entry;
        // A leaf target is an offset within the tree, but the data entry's first field is a plain
        // RVA, which may point into any section.
        if (!RvaToOffset(_u4RsrcRva + u4Target, 16, u4Entry)) {
            strError = strDamaged + " (a data entry lies outside the image)";
            return false;
        }
        uint32_t u4DataRva = Get32(_strImage, u4Entry);
        uint32_t u4DataSize = Get32(_strImage, u4Entry + 4);
        uint32_t u4Data;
        if (!RvaToOffset(u4DataRva, u4DataSize, u4Data)) {
            strError = strDamaged + " (resource data lies outside the image)";
            return false;
        }
        // The code page is at +8 of the 16-byte data entry.
        path.u4CodePage = Get32(_strImage, u4Entry + 8);
        path.strData = _strImage.substr(u4Data, u4DataSize);
        _resources.push_back(path);
    }
    return true;
}

// Searches in list order: loaded entries in tree order, then later additions.
const PeResource* CPeImage::Find(const PeResourceKey& type, const PeResourceKey& name) const
{
    for (const PeResource& r : _resources) {
        if (r.type == type && r.name == name)
            return &r;
    }
    return nullptr;
}

// The replacement has language 0 and code page 0.
void CPeImage::SetResource(const PeResourceKey& type, const PeResourceKey& name, const std::string& strData)
{
    _resources.erase(std::remove_if(_resources.begin(), _resources.end(),
                                    [&](const PeResource& r) { return r.type == type && r.name == name; }),
                     _resources.end());
    PeResource r;
    r.type = type;
    r.name = name;
    r.strData = strData;
    _resources.push_back(r);
}

// Matches on type, name and language together, so other languages under the same name stay.
void CPeImage::AddResource(const PeResource& resource)
{
    _resources.erase(std::remove_if(_resources.begin(), _resources.end(),
                                    [&](const PeResource& r) {
                                        return r.type == resource.type && r.name == resource.name &&
                                               r.u2Language == resource.u2Language;
                                    }),
                     _resources.end());
    _resources.push_back(resource);
}

// Sums the image as little-endian 16-bit words, folding the carry back in after each word and
// skipping the two words of the checksum field, then adds the file length. A final odd byte counts
// as a word with a zero high byte. Example: words 0xFFFF and 0x0002 sum to 0x10001, which folds to
// 0x0002.
uint32_t CPeImage::Checksum(const std::string& strImage, uint32_t u4ChecksumOffset)
{
    uint64_t u8Sum = 0;
    for (size_t i = 0; i < strImage.size(); i += 2) {
        if (i == u4ChecksumOffset || i == (size_t)u4ChecksumOffset + 2)
            continue;
        uint32_t u4Word = (unsigned char)strImage[i];
        if (i + 1 < strImage.size())
            u4Word |= (uint32_t)(unsigned char)strImage[i + 1] << 8;
        u8Sum += u4Word;
        u8Sum = (u8Sum & 0xFFFF) + (u8Sum >> 16);
    }
    u8Sum = (u8Sum & 0xFFFF) + (u8Sum >> 16);
    return (uint32_t)(u8Sum + strImage.size());
}

bool CPeImage::Build(std::string& strOut, std::string& strError) const
{
    if (_strImage.empty()) {
        strError = "no image loaded";
        return false;
    }
    // A read-only load may carry a signature that a rebuilt image would not match.
    if (_bReadOnly) {
        strError = _strWhat + " was loaded for reading only";
        return false;
    }

    // The tree, sorted the way the loader searches it; the output depends only on its content.
    std::vector<const PeResource*> sorted;
    for (const PeResource& r : _resources)
        sorted.push_back(&r);
    // stable_sort keeps list order among entries with equal keys, so the same list always produces
    // the same bytes.
    std::stable_sort(sorted.begin(), sorted.end(), [](const PeResource* a, const PeResource* b) {
        if (!(a->type == b->type))
            return a->type < b->type;
        if (!(a->name == b->name))
            return a->name < b->name;
        return a->u2Language < b->u2Language;
    });
    std::vector<TypeNode> types;
    // Sorting makes equal types and names adjacent, so comparing with the last node is enough to
    // group them.
    for (const PeResource* r : sorted) {
        if (types.empty() || !(types.back().key == r->type))
            types.push_back({r->type, {}});
        std::vector<NameNode>& names = types.back().names;
        if (names.empty() || !(names.back().key == r->name))
            names.push_back({r->name, {}});
        names.back().langs.push_back({r->u2Language, r});
    }

    // Layout: root, name directories, language directories, data entries, names, data.
    size_t nNames = 0, nLangs = 0;
    for (const TypeNode& t : types) {
        nNames += t.names.size();
        for (const NameNode& n : t.names)
            nLangs += n.langs.size();
    }
    // Example with one type and two names holding three languages in all: root 16 + 8 puts the
    // name directories at 24; 16 + 2*8 more puts the language directories at 56; 2*16 + 3*8 more
    // puts the data entries at 112; 3*16 more puts the names at 160.
    uint32_t u4Pos = 16 + 8 * (uint32_t)types.size();
    uint32_t u4NameDirs = u4Pos;
    u4Pos += 16 * (uint32_t)types.size() + 8 * (uint32_t)nNames;
    uint32_t u4LangDirs = u4Pos;
    u4Pos += 16 * (uint32_t)nNames + 8 * (uint32_t)nLangs;
    uint32_t u4Entries = u4Pos;
    u4Pos += 16 * (uint32_t)nLangs;
    uint32_t u4Strings = u4Pos;
    for (const TypeNode& t : types) {
        if (t.key.bNamed)
            u4Pos += 2 + 2 * (uint32_t)t.key.strName.size();
        for (const NameNode& n : t.names) {
            if (n.key.bNamed)
                u4Pos += 2 + 2 * (uint32_t)n.key.strName.size();
        }
    }
    // Data starts on an 8-byte boundary and each item is padded to 8, as the writing loop below
    // assumes.
    u4Pos = AlignUp(u4Pos, 8);
    uint32_t u4DataStart = u4Pos;
    uint64_t u8Total = u4Pos;
    for (const PeResource* r : sorted)
        u8Total = AlignUp((uint32_t)(u8Total + r->strData.size()), 8);
    // Checked before any bytes are laid out.
    if (u8Total + _strImage.size() > MAX_IMAGE) {
        strError = "the executable would reach 2 GiB";
        return false;
    }

    // Where the section goes: in place, when the tree's section is the last one and ends
    // the file; otherwise as a new section after the last one.
    const std::string& s = _strImage;
    bool bInPlace = false;
    // In place needs the tree's section to be last in the table, highest in memory and starting
    // exactly at the tree's RVA, with its raw data ending the file, so nothing follows the bytes
    // being overwritten.
    if (_u4RsrcRva && !_sections.empty() && _u4RsrcSection == _sections.size() - 1) {
        const Section& last = _sections.back();
        bool bHighest = std::all_of(_sections.begin(), _sections.end(), [&](const Section& sec) {
            return sec.u4VirtualAddress <= last.u4VirtualAddress;
        });
        bInPlace = bHighest && last.u4VirtualAddress == _u4RsrcRva && last.u4SizeOfRawData &&
                   (uint64_t)last.u4PointerToRawData + last.u4SizeOfRawData == s.size();
    }
    // End of the section table, where a new header would go; with no sections it is the end of the
    // optional header.
    uint32_t u4TableEnd = _sections.empty() ? _u4OptionalOffset + Get16(s, _u4PeOffset + 20)
                                            : _sections.back().u4HeaderOffset + SECTION_HEADER_SIZE;
    uint32_t u4Va, u4FileOffset, u4OldRaw = 0;
    if (bInPlace) {
        u4Va = _sections.back().u4VirtualAddress;
        u4FileOffset = _sections.back().u4PointerToRawData;
        u4OldRaw = _sections.back().u4SizeOfRawData;
    } else {
        // The earliest start of section data, before which a new header must fit; SizeOfHeaders is
        // the bound when no section has raw data.
        uint32_t u4FirstRaw = _u4SizeOfHeaders;
        uint64_t u8End = 0;
        for (const Section& sec : _sections) {
            if (sec.u4SizeOfRawData)
                u4FirstRaw = std::min(u4FirstRaw, sec.u4PointerToRawData);
            // A section's extent in memory uses its virtual size, or its raw size when the virtual
            // size is zero.
            uint32_t u4Span = sec.u4VirtualSize ? sec.u4VirtualSize : sec.u4SizeOfRawData;
            u8End = std::max<uint64_t>(u8End, (uint64_t)sec.u4VirtualAddress + u4Span);
        }
        // The 40 bytes after the table must lie before the first section's data and be all zero,
        // so no existing data is overwritten.
        bool bRoom = (uint64_t)u4TableEnd + SECTION_HEADER_SIZE <= u4FirstRaw;
        for (uint32_t i = u4TableEnd; bRoom && i < u4TableEnd + SECTION_HEADER_SIZE; ++i)
            bRoom = s[i] == 0;
        if (!bRoom) {
            strError = _strWhat + " has no room in its headers for another section header";
            return false;
        }
        // The new RVA lies past every section and the headers, rounded to section alignment; the
        // file offset is the current file end, rounded to file alignment.
        u4Va = AlignUp((uint32_t)std::max<uint64_t>(u8End, _u4SizeOfHeaders), _u4SectionAlignment);
        u4FileOffset = AlignUp((uint32_t)s.size(), _u4FileAlignment);
    }

    // The section's bytes.
    std::string strSection((size_t)u8Total, '\0');
    auto putDir = [&](uint32_t u4At, uint16_t u2Named, uint16_t u2Ids) {
        Put16(strSection, u4At + 12, u2Named);
        Put16(strSection, u4At + 14, u2Ids);
    };
    uint32_t u4StringPos = u4Strings;
    // Names are written into the string area in the order of the calls, which follow the same
    // type-then-name walk used to size that area. The returned field is the name's offset with the
    // high bit set.
    auto nameField = [&](const PeResourceKey& key) -> uint32_t {
        if (!key.bNamed)
            return key.u2Id;
        uint32_t u4At = u4StringPos;
        Put16(strSection, u4At, (uint16_t)key.strName.size());
        for (size_t i = 0; i < key.strName.size(); ++i)
            Put16(strSection, u4At + 2 + 2 * i, (uint16_t)key.strName[i]);
        u4StringPos += 2 + 2 * (uint32_t)key.strName.size();
        return HIGH_BIT | u4At;
    };
    auto countNamed = [](auto begin, auto end) {
        return (uint16_t)std::count_if(begin, end, [](const auto& node) { return node.key.bNamed; });
    };
    // Root counts: named types, then numbered ones; the sort has put the named types first.
    putDir(0, countNamed(types.begin(), types.end()),
           (uint16_t)(types.size() - countNamed(types.begin(), types.end())));
    uint32_t u4NameDir = u4NameDirs, u4LangDir = u4LangDirs, u4Entry = u4Entries, u4Data = u4DataStart;
    for (size_t t = 0; t < types.size(); ++t) {
        const TypeNode& type = types[t];
        Put32(strSection, 16 + 8 * t, nameField(type.key));
        Put32(strSection, 16 + 8 * t + 4, HIGH_BIT | u4NameDir);
        uint16_t u2Named = countNamed(type.names.begin(), type.names.end());
        putDir(u4NameDir, u2Named, (uint16_t)(type.names.size() - u2Named));
        for (size_t n = 0; n < type.names.size(); ++n) {
            const NameNode& name = type.names[n];
            Put32(strSection, u4NameDir + 16 + 8 * n, nameField(name.key));
            Put32(strSection, u4NameDir + 16 + 8 * n + 4, HIGH_BIT | u4LangDir);
            // Language keys are always IDs, so the named count is 0.
            putDir(u4LangDir, 0, (uint16_t)name.langs.size());
            for (size_t l = 0; l < name.langs.size(); ++l) {
                const PeResource* r = name.langs[l].pResource;
                Put32(strSection, u4LangDir + 16 + 8 * l, name.langs[l].u2Language);
                Put32(strSection, u4LangDir + 16 + 8 * l + 4, u4Entry);
                // The data entry holds an RVA, so the section's base is added to the data's offset
                // within the section.
                Put32(strSection, u4Entry, u4Va + u4Data);
                Put32(strSection, u4Entry + 4, (uint32_t)r->strData.size());
                Put32(strSection, u4Entry + 8, r->u4CodePage);
                strSection.replace(u4Data, r->strData.size(), r->strData);
                u4Data = AlignUp(u4Data + (uint32_t)r->strData.size(), 8);
                u4Entry += 16;
            }
            u4LangDir += 16 + 8 * (uint32_t)name.langs.size();
        }
        u4NameDir += 16 + 8 * (uint32_t)type.names.size();
    }
    // The raw size is padded with zeros to file alignment, while the virtual size stays the
    // unpadded u8Total.
    uint32_t u4Raw = AlignUp((uint32_t)strSection.size(), _u4FileAlignment);
    strSection.resize(u4Raw, '\0');

    // The image around it.
    strOut = bInPlace ? s.substr(0, u4FileOffset) : s;
    strOut.resize(u4FileOffset, '\0');
    strOut += strSection;
    uint32_t u4Header;
    if (bInPlace) {
        u4Header = _sections.back().u4HeaderOffset;
    } else {
        u4Header = u4TableEnd;
        static const char NAME[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        // New header fields: name, RVA, file offset, zero relocation and line-number fields, and
        // characteristics. Sizes are written below in both cases.
        strOut.replace(u4Header, 8, NAME, 8);
        Put32(strOut, u4Header + 12, u4Va);
        Put32(strOut, u4Header + 20, u4FileOffset);
        Put32(strOut, u4Header + 24, 0);  // no relocations or line numbers
        Put32(strOut, u4Header + 28, 0);
        Put32(strOut, u4Header + 32, 0);
        Put32(strOut, u4Header + 36, RSRC_CHARACTERISTICS);
        // NumberOfSections grows by one.
        Put16(strOut, _u4PeOffset + 6, (uint16_t)(_sections.size() + 1));
    }
    Put32(strOut, u4Header + 8, (uint32_t)u8Total);
    Put32(strOut, u4Header + 16, u4Raw);
    // SizeOfInitializedData loses the old raw size (zero for a new section) and gains the new one.
    uint32_t u4InitData = Get32(strOut, _u4OptionalOffset + 8);
    Put32(strOut, _u4OptionalOffset + 8, u4InitData - u4OldRaw + u4Raw);
    // SizeOfImage becomes the end of the resource section rounded to section alignment, because in
    // both cases that section is the highest in memory.
    Put32(strOut, _u4OptionalOffset + 56, AlignUp(u4Va + (uint32_t)u8Total, _u4SectionAlignment));
    Put32(strOut, _u4DataDirOffset + DIR_RESOURCE * 8, u4Va);
    Put32(strOut, _u4DataDirOffset + DIR_RESOURCE * 8 + 4, (uint32_t)u8Total);
    // The CheckSum field is at offset 64 in both PE32 and PE32+.
    uint32_t u4ChecksumOffset = _u4OptionalOffset + 64;
    Put32(strOut, u4ChecksumOffset, 0);
    Put32(strOut, u4ChecksumOffset, Checksum(strOut, u4ChecksumOffset));
    return true;
}

bool CPeImage::Save(const std::string& strPath, std::string& strError) const
{
    std::string strOut;
    if (!Build(strOut, strError))
        return false;
    // The target is replaced by rename only after the full write and close succeed; on any failure
    // the temporary file is removed.
    std::string strTemp = strPath + ".part";
    FILE* pFile = fopen(strTemp.c_str(), "wb");
    if (!pFile) {
        strError = "cannot write " + strPath;
        return false;
    }
    bool ok = fwrite(strOut.data(), 1, strOut.size(), pFile) == strOut.size();
    ok = fclose(pFile) == 0 && ok;
    if (ok && rename(strTemp.c_str(), strPath.c_str()) != 0)
        ok = false;
    if (!ok) {
        remove(strTemp.c_str());
        strError = "cannot write " + strPath;
    }
    return ok;
}
