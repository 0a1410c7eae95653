// Names a program as the browser in App Paths (IEXPLORE.EXE, the 32-bit registry view,
// which the installer reads) for the life of the object; the value the prefix had is
// put back afterwards, and a key this object created is removed again.
#pragma once

#include <windows.h>

#include <string>

class CBrowserAppPath {
public:
    explicit CBrowserAppPath(const std::wstring& strProgram)
    {
        DWORD dwDisposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &_hKey,
                            &dwDisposition) != ERROR_SUCCESS) {
            _hKey = nullptr;
            return;
        }
        _bCreatedKey = dwDisposition == REG_CREATED_NEW_KEY;
        _cbSaved = sizeof(_abSaved);
        _bHadValue = RegQueryValueExW(_hKey, nullptr, nullptr, &_dwSavedType, _abSaved, &_cbSaved) == ERROR_SUCCESS;
        _bReady = RegSetValueExW(_hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(strProgram.c_str()),
                                 static_cast<DWORD>((strProgram.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~CBrowserAppPath()
    {
        if (!_hKey)
            return;
        if (_bHadValue)
            RegSetValueExW(_hKey, nullptr, 0, _dwSavedType, _abSaved, _cbSaved);
        else
            RegDeleteValueW(_hKey, nullptr);
        RegCloseKey(_hKey);
        if (_bCreatedKey)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    }
    CBrowserAppPath(const CBrowserAppPath&) = delete;
    CBrowserAppPath& operator=(const CBrowserAppPath&) = delete;

    bool Ready() const { return _bReady; }

private:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    HKEY _hKey = nullptr;
    bool _bCreatedKey = false;
    bool _bHadValue = false;
    bool _bReady = false;
    DWORD _dwSavedType = REG_SZ;
    BYTE _abSaved[2 * MAX_PATH] = {};
    DWORD _cbSaved = 0;
};
