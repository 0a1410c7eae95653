// One file entry of a loaded combined package.
#pragma once

#include <stdint.h>

#include "framework/AfxString.h"

class CFileInfo {
public:
    CFileInfo() = default;
    virtual ~CFileInfo() = default;

    CStringW _strName;            // stored name, converted from the thread's ANSI code page
    CStringW _strPath;            // path inside the package: "name" at the root, "\dir\name" below
    uint32_t _u4Size = 0xFFFFFFFF;
    uint32_t _u4Offset = 0xFFFFFFFF;  // absolute position of the first byte once loaded
    uint8_t _u1Flags = 0;
};
