// Small PE32 images laid out the way a linker does, for tests of the packager.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace fakepe {

// Each section's virtual address is placed on this page step, and BuildImage rounds the image size
// up to it from the last section.
const uint32_t SECTION_ALIGN = 0x1000;
const uint32_t FILE_ALIGN = 0x200;
const uint32_t PE_OFFSET = 0x40;
// The optional header starts after the 4-byte "PE\0\0" signature and the 20-byte file header, so
// it sits at 0x40 + 24 = 0x58.
const uint32_t OPT_OFFSET = PE_OFFSET + 24;
// BuildImage records the optional header's size as 0xE0, so the first 40-byte section entry
// follows it at 0x58 + 0xE0 = 0x138.
const uint32_t TABLE_OFFSET = OPT_OFFSET + 0xE0;

// Reads little-endian. Casting each char to unsigned char first stops bytes of 0x80 and above from
// sign-extending into the higher bits.
inline uint32_t Get32(const std::string& s, size_t off)
{
    return (uint32_t)(unsigned char)s[off] | (uint32_t)(unsigned char)s[off + 1] << 8 |
           (uint32_t)(unsigned char)s[off + 2] << 16 | (uint32_t)(unsigned char)s[off + 3] << 24;
}
inline uint16_t Get16(const std::string& s, size_t off)
{
    return (uint16_t)((unsigned char)s[off] | (unsigned char)s[off + 1] << 8);
}
// Overwrites existing bytes little-endian. The string must already reach off + 4, because indexing
// does not grow it.
inline void Put32(std::string& s, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[off + i] = (char)(v >> (8 * i));
}
inline void Put16(std::string& s, size_t off, uint16_t v)
{
    s[off] = (char)v;
    s[off + 1] = (char)(v >> 8);
}
// Rounds up to a multiple of a, for example AlignUp(0x300, 0x200) = 0x400. a must be nonzero.
inline uint32_t AlignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// Makes each section's bytes depend on seed and position. With seed 1, byte 0 is 1, byte 1 is 8,
// and byte 256 is (1 + 1792 + 1) mod 256 = 2.
inline std::string Pattern(size_t n, unsigned char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(seed + i * 7 + (i >> 8));
    return s;
}

struct FakeSection {
    std::string strName;
    // BuildImage takes the image size from the last section's address, so sections are given in
    // ascending address order.
    uint32_t u4Va;
    std::string strRaw;  // padded to the file alignment by the builder
};

// A PE32 image as a linker lays it out: headers, then each section's raw data in order.
inline std::string BuildImage(const std::vector<FakeSection>& sections, uint32_t u4ResourceRva = 0,
                       uint32_t u4ResourceSize = 0, uint32_t u4SizeOfHeaders = 0x400,
                       uint32_t u4FileAlign = FILE_ALIGN)
{
    // The headers are zero-filled to u4SizeOfHeaders, and the section table must fit inside them
    // before the first section's data is appended.
    std::string s(u4SizeOfHeaders, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    Put32(s, 0x3C, PE_OFFSET);
    s.replace(PE_OFFSET, 4, std::string("PE\0\0", 4));
    Put16(s, PE_OFFSET + 4, 0x14C);
    Put16(s, PE_OFFSET + 6, (uint16_t)sections.size());
    Put16(s, PE_OFFSET + 20, 0xE0);
    Put16(s, PE_OFFSET + 22, 0x0102);
    Put16(s, OPT_OFFSET, 0x10B);
    Put32(s, OPT_OFFSET + 28, 0x400000);
    Put32(s, OPT_OFFSET + 32, SECTION_ALIGN);
    Put32(s, OPT_OFFSET + 36, u4FileAlign);
    Put32(s, OPT_OFFSET + 60, u4SizeOfHeaders);
    Put16(s, OPT_OFFSET + 68, 2);  // GUI subsystem
    Put32(s, OPT_OFFSET + 92, 16);
    // Data directory entries are eight bytes each after the count at OPT_OFFSET + 92. Index 2
    // carries the resource address and size given by the caller.
    Put32(s, OPT_OFFSET + 96 + 2 * 8, u4ResourceRva);
    Put32(s, OPT_OFFSET + 96 + 2 * 8 + 4, u4ResourceSize);
    uint32_t u4End = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const FakeSection& sec = sections[i];
        uint32_t u4Header = TABLE_OFFSET + 40 * (uint32_t)i;
        // Replacing exactly the name's length leaves the string's size unchanged, so the header
        // area stays u4SizeOfHeaders long.
        s.replace(u4Header, sec.strName.size(), sec.strName);
        uint32_t u4Raw = AlignUp((uint32_t)sec.strRaw.size(), u4FileAlign);
        // The virtual size is the unpadded length, while the raw size at +16 is that length padded
        // to u4FileAlign.
        Put32(s, u4Header + 8, (uint32_t)sec.strRaw.size());
        Put32(s, u4Header + 12, sec.u4Va);
        Put32(s, u4Header + 16, u4Raw);
        // The raw data pointer is the current end of the image, which is already aligned. In
        // PlainStub, .text lands at 0x400 and .data at 0x800.
        Put32(s, u4Header + 20, (uint32_t)s.size());
        Put32(s, u4Header + 36, 0x40000040);
        s += sec.strRaw;
        // Padding keeps the next section's start aligned. For example, .text of 0x300 bytes ends
        // the file at 0x800, not 0x700.
        s.resize(AlignUp((uint32_t)s.size(), u4FileAlign), '\0');
        // This is overwritten on each pass, so only the last section counts. For PlainStub:
        // AlignUp(0x2000 + 0x80, 0x1000) = 0x3000.
        u4End = AlignUp(sec.u4Va + (uint32_t)sec.strRaw.size(), SECTION_ALIGN);
    }
    Put32(s, OPT_OFFSET + 56, u4End);
    return s;
}

inline std::string PlainStub()
{
    // Headers of 0x400 and file alignment 0x200 give an image whose sections sit at 512-byte steps
    // in the file.
    return BuildImage({{".text", 0x1000, Pattern(0x300, 1)}, {".data", 0x2000, Pattern(0x80, 2)}});
}

// The same with whole pages in the file as well, as the installer stub is linked.
inline std::string PageAlignedStub()
{
    // With headers and file alignment both 0x1000, each raw offset equals its virtual address:
    // .text at 0x1000 and .data at 0x2000.
    return BuildImage({{".text", 0x1000, Pattern(0x300, 1)}, {".data", 0x2000, Pattern(0x80, 2)}}, 0, 0, 0x1000,
                      0x1000);
}

}  // namespace fakepe
