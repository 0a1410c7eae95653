// The install configuration (InstallConfig.xml): the pictures and language files
// the installer unpacks for itself, the uninstaller's place and the files it
// deploys. Every path is macro-expanded as it is read, so the model holds only
// expanded paths.
#pragma once

#include <stdint.h>

#include "config/OvXml.h"
#include "config/TextValue.h"
#include "framework/AfxArray.h"

// One source/destination entry; copied by value.
class CInstallFileInfo {
public:
    CInstallFileInfo();
    virtual ~CInstallFileInfo();

    CTextValue src;   // path inside the combined package
    CTextValue dest;  // destination path on disk, expanded
    bool is64Bit = false;             // deployed on 64-bit Windows only
    bool needRegister = false;        // a COM component
    bool share = false;               // left in place by the uninstallation
    bool equalVersionNoCopy = false;  // a destination of the same version is kept
};

typedef CArray<CInstallFileInfo, CInstallFileInfo&> CInstallFileList;

class CInstallConfig {
public:
    CInstallConfig();
    virtual ~CInstallConfig();

    // The working directory, the value of $(ExtractDir); one trailing backslash is dropped.
    void SetExtractDir(const CTextValue& extractDir);
    // Frees a document loaded before and loads the file; nothing is parsed yet.
    bool Load(const CTextValue& path);
    // Reads the loaded document into the entries. False when nothing is loaded or a
    // required element or attribute is missing (what was read before stays).
    bool Parse();

    bool GetLogo(CInstallFileInfo& info) const;
    bool GetIcon(CInstallFileInfo& info) const;
    bool GetSplash(CInstallFileInfo& info) const;
    bool GetUninstaller(CInstallFileInfo& info) const;
    // 0 Simplified Chinese, 2 Traditional Chinese, any other id English.
    bool GetLanguageFile(int32_t nLanguageId, CInstallFileInfo& info) const;
    // Empties the list and appends every file entry in document order.
    bool GetFiles(CInstallFileList& files) const;

    // Expands every $(name) that can be expanded, left to right; always succeeds.
    void ExpandMacros(CTextValue& text) const;
    // Value of a macro; false for a name that is not in the table (and for
    // System32_x64 on 32-bit Windows).
    bool ResolveMacro(const CTextValue& name, CTextValue& value) const;

    // A value that names its own macro would otherwise be substituted without end.
    static const int32_t kMaxMacroSteps = 64;

private:
    bool ReadEntry(OvXmlNode hElement, CInstallFileInfo& info) const;
    bool ReadGlobal(OvXmlNode hConfig);
    bool ReadFiles(OvXmlNode hConfig);

    OvXmlNode _hDocument = nullptr;
    CTextValue _strExtractDir;
    CInstallFileInfo _infoLogo;
    CInstallFileInfo _infoIcon;
    CInstallFileInfo _infoSplash;
    CInstallFileInfo _infoLangCn;
    CInstallFileInfo _infoLangTc;
    CInstallFileInfo _infoLangEn;
    CInstallFileInfo _infoUninstaller;
    CInstallFileList _arrFiles;
};

// The process-wide install configuration, created on first use.
CInstallConfig* GetInstallConfig();
