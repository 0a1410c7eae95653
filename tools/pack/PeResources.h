// Resources of a Windows executable (PE32 or PE32+) on the host: reads the
// resource tree, lets entries be set, and writes the image back with a rebuilt
// resource section. Nothing else of the image moves, so code, relocations and
// debug data stay byte for byte where the linker put them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One level of a resource path: a number, or a UTF-16 name.
struct PeResourceKey {
    bool bNamed = false;
    uint16_t u2Id = 0;
    std::u16string strName;

    static PeResourceKey Id(uint16_t u2Id)
    {
        PeResourceKey key;
        key.u2Id = u2Id;
        return key;
    }
    bool operator==(const PeResourceKey& other) const
    {
        return bNamed == other.bNamed && (bNamed ? strName == other.strName : u2Id == other.u2Id);
    }
    // The order the loader searches in: named entries first, by name; then numbers.
    bool operator<(const PeResourceKey& other) const;
};

struct PeResource {
    PeResourceKey type;
    PeResourceKey name;
    uint16_t u2Language = 0;
    uint32_t u4CodePage = 0;
    std::string strData;
};

class CPeImage {
public:
    // Reads an executable; false with a reason when it is not a PE image this
    // writer can change (damaged headers, a resource tree pointing outside the
    // image, an Authenticode signature that a change would break).
    bool Load(const std::string& strPath, std::string& strError);
    bool LoadBytes(const std::string& strBytes, const std::string& strWhat, std::string& strError);
    // Reads an image only to look at its resources: a signed one is accepted too
    // (signing leaves the resources where they were), and Build refuses to write it.
    bool LoadForReading(const std::string& strBytes, const std::string& strWhat, std::string& strError);

    const std::vector<PeResource>& Resources() const { return _resources; }
    // Raw data of sections starts at multiples of this in the file; the resource section
    // written by Build does too.
    uint32_t FileAlignment() const { return _u4FileAlignment; }

    // The data of the first entry with this type and name (any language), or null.
    const PeResource* Find(const PeResourceKey& type, const PeResourceKey& name) const;

    // Sets the resource type/name to one entry (language neutral) holding strData;
    // entries of other languages under the same type and name are dropped.
    void SetResource(const PeResourceKey& type, const PeResourceKey& name, const std::string& strData);

    // Adds one entry, replacing the one with the same type, name and language.
    void AddResource(const PeResource& resource);

    // The image with a rebuilt resource section. The section is rewritten in place
    // when it is the image's last section and ends the file; otherwise a new last
    // section takes the tree and the old one is left unreferenced.
    bool Build(std::string& strOut, std::string& strError) const;
    // Build and write to strPath (through a temporary file, so a failure leaves no half file).
    bool Save(const std::string& strPath, std::string& strError) const;

    // The PE checksum of an image whose checksum field is at u4ChecksumOffset.
    static uint32_t Checksum(const std::string& strImage, uint32_t u4ChecksumOffset);

private:
    struct Section {
        char szName[8];
        uint32_t u4VirtualSize, u4VirtualAddress, u4SizeOfRawData, u4PointerToRawData;
        uint32_t u4Characteristics;
        uint32_t u4HeaderOffset;  // where its 40-byte header is in the file
    };

    bool Parse(const std::string& strBytes, const std::string& strWhat, bool bReadOnly, std::string& strError);
    bool ReadTree(std::string& strError);
    bool ReadDirectory(uint32_t u4Offset, int nLevel, PeResource& path, std::string& strError);
    bool ReadKey(uint32_t u4NameField, PeResourceKey& key, std::string& strError) const;
    // File offset of an RVA range lying inside one section's raw data; false if it does not.
    bool RvaToOffset(uint32_t u4Rva, uint32_t u4Size, uint32_t& u4Offset) const;

    std::string _strImage;
    std::string _strWhat;  // the file's name, for messages
    uint32_t _u4PeOffset = 0;
    uint32_t _u4OptionalOffset = 0;
    uint32_t _u4DataDirOffset = 0;  // data directory array
    uint32_t _u4DataDirCount = 0;
    uint32_t _u4SectionAlignment = 0;
    uint32_t _u4FileAlignment = 0;
    uint32_t _u4SizeOfHeaders = 0;
    std::vector<Section> _sections;
    uint32_t _u4RsrcRva = 0, _u4RsrcSize = 0;
    uint32_t _u4RsrcSection = 0;  // index of the section that holds the tree, when there is one
    std::vector<PeResource> _resources;
    int _nDirectoriesRead = 0;
    bool _bReadOnly = false;
};
