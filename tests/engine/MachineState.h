// Reading back what the engine leaves on the machine: registry values in a chosen
// registry view, special folders, and shell links as the link object reads them.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/common/TestFiles.h"

struct RegValue {
    bool bFound = false;
    DWORD dwType = REG_NONE;
    std::vector<BYTE> data;
};

// A value under HKEY_LOCAL_MACHINE; samView is KEY_WOW64_32KEY or KEY_WOW64_64KEY.
inline RegValue ReadValue(const std::wstring& strKey, const wchar_t* pszName, REGSAM samView)
{
    RegValue value;
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_QUERY_VALUE | samView, &hKey) != ERROR_SUCCESS)
        return value;
    DWORD cbData = 0;
    if (RegQueryValueExW(hKey, pszName, nullptr, &value.dwType, nullptr, &cbData) == ERROR_SUCCESS) {
        value.data.resize(cbData);
        value.bFound = RegQueryValueExW(hKey, pszName, nullptr, &value.dwType, value.data.data(), &cbData) ==
                       ERROR_SUCCESS;
    }
    RegCloseKey(hKey);
    return value;
}

// A REG_SZ value's text with its terminator as stored.
inline std::wstring Text(const RegValue& value)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
}

inline bool KeyExists(const std::wstring& strKey, REGSAM samView)
{
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_QUERY_VALUE | samView, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

inline std::wstring SpecialFolder(int nCsidl)
{
    wchar_t szFolder[MAX_PATH] = {0};
    SHGetSpecialFolderPathW(nullptr, szFolder, nCsidl, FALSE);
    return szFolder;
}

struct LinkInfo {
    bool bRead = false;
    std::wstring strPath;
    std::wstring strWorkingDir;
    std::wstring strArguments;
    int nShowRead = 0;    // as IShellLinkW reports it
    int nShowStored = 0;  // as the file holds it
};

inline LinkInfo ReadLink(const std::wstring& strLink)
{
    LinkInfo info;
    std::string strBytes = ReadBytes(strLink);
    // The header's show command lies at offset 0x3C of the 0x4C-byte header.
    if (strBytes.size() >= 0x4C)
        memcpy(&info.nShowStored, strBytes.data() + 0x3C, sizeof(int));
    HRESULT hrInit = CoInitialize(nullptr);
    IShellLinkW* pLink = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&pLink)))) {
        IPersistFile* pFile = nullptr;
        if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile)))) {
            if (SUCCEEDED(pFile->Load(strLink.c_str(), STGM_READ))) {
                wchar_t szText[MAX_PATH * 2] = {0};
                info.bRead = true;
                if (SUCCEEDED(pLink->GetPath(szText, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
                    info.strPath = szText;
                szText[0] = 0;
                if (SUCCEEDED(pLink->GetWorkingDirectory(szText, MAX_PATH * 2)))
                    info.strWorkingDir = szText;
                szText[0] = 0;
                if (SUCCEEDED(pLink->GetArguments(szText, MAX_PATH * 2)))
                    info.strArguments = szText;
                pLink->GetShowCmd(&info.nShowRead);
            }
            pFile->Release();
        }
        pLink->Release();
    }
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    return info;
}
