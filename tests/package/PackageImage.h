// Builds combined-package bytes in memory for tests, including damaged ones.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct PkgNode {
    std::string strName;
    uint8_t u1Flags = 0x00;  // 0x80 for a directory
    std::string strData;     // a file's bytes
    std::vector<PkgNode> children;

    static PkgNode File(const std::string& name, const std::string& data) { return {name, 0x00, data, {}}; }
    static PkgNode Dir(const std::string& name, std::vector<PkgNode> kids, uint8_t flags = 0x80)
    {
        return {name, flags, std::string(), std::move(kids)};
    }
};

class PackageImage {
public:
    // Writes the root's children as the root block, then the signature.
    explicit PackageImage(const PkgNode& root, const std::string& strSignature = "This is a file list .")
    {
        Block(root, "");
        Append(strSignature);
        U32((uint32_t)strSignature.size());
    }

    std::string bytes;
    // Position of each block's count field, by directory path ("" for the root, "\D\E" below).
    std::map<std::string, size_t> countAt;
    // Position of each record's offset field, by entry path.
    std::map<std::string, size_t> recordAt;

    void PutU32(size_t pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[pos + i] = (char)(v >> (8 * i));
    }

private:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((char)(v >> (8 * i)));
    }
    void Append(const std::string& s) { bytes += s; }

    void Block(const PkgNode& dir, const std::string& strPath)
    {
        uint32_t u4Base = (uint32_t)bytes.size();
        struct Rec {
            uint32_t off, size;
            const PkgNode* node;
        };
        std::vector<Rec> recs;
        for (const PkgNode& child : dir.children) {
            uint32_t u4Start = (uint32_t)bytes.size();
            if (child.u1Flags & 0x80)
                Block(child, strPath + "\\" + child.strName);
            else
                Append(child.strData);
            recs.push_back({u4Start - u4Base, (uint32_t)bytes.size() - u4Start, &child});
        }
        for (const Rec& r : recs) {
            recordAt[strPath + "\\" + r.node->strName] = bytes.size();
            U32(r.off);
            U32(r.size);
            bytes.push_back((char)r.node->u1Flags);
            Append(r.node->strName);
            U32((uint32_t)r.node->strName.size());
        }
        U32(u4Base);
        countAt[strPath] = bytes.size();
        U32((uint32_t)recs.size());
    }
};
