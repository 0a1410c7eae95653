// The loaded language file: UI strings, properties, paths and constants.
#pragma once

#include <stdint.h>

#include "config/OvXml.h"

class CUIConfig {
public:
    CUIConfig();
    virtual ~CUIConfig();

    // Loads a language file, replacing what was loaded before.
    bool Load(const wchar_t* pszPath);
    // Expanded text of UIStringTable's key. On any failure nCapacity becomes 0.
    bool GetString(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity);
    // Value of a Const entry; the default when the entry is missing or unusable.
    bool GetConst(const wchar_t* pszKey, int32_t& nValue, int32_t nDefault);
    // A PathTable entry; capacity in characters, read only.
    bool GetPath(const wchar_t* pszKey, wchar_t* pszBuffer, const int32_t* pnCapacity);

    // Whether a file is loaded now, and which (empty when none).
    bool IsLoaded() const { return _bLoaded; }
    const wchar_t* GetLoadedPath() const { return _bLoaded ? _szPath : L""; }

private:
    OvXmlNode _hDocument = nullptr;
    bool _bLoaded = false;
    wchar_t _szPath[260] = {0};
};

// The process-wide UI configuration, created on first use.
CUIConfig* GetUIConfig();

// Maps the system's UI language to a LanguageId (0 Simplified Chinese, 1 English,
// 2 Traditional Chinese, 3..10 further languages served in English).
// Returns 0, or 0xE0600007 when pLanguageId is null.
uint32_t GetSystemLanguageId(int32_t* pLanguageId);
