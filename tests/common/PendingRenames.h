// The system's list of renames and deletions pending the next restart, as the tests
// read, compare and tidy it.
#pragma once

#include <windows.h>
#include <wchar.h>

#include <string>
#include <vector>

// The restart operations registered with MoveFileEx(MOVEFILE_DELAY_UNTIL_REBOOT):
// pairs of NT paths ("\??\C:\..."), the target empty for a deletion.
class CPendingRenames {
public:
    struct Op {
        std::wstring strSource;
        std::wstring strTarget;
    };

    static std::vector<Op> Read()
    {
        std::vector<Op> ops;
        std::vector<wchar_t> buffer;
        HKEY hKey = Open(KEY_QUERY_VALUE);
        if (!hKey)
            return ops;
        DWORD cb = 0;
        if (RegQueryValueExW(hKey, VALUE, nullptr, nullptr, nullptr, &cb) == ERROR_SUCCESS && cb) {
            buffer.assign(cb / sizeof(wchar_t) + 2, 0);
            RegQueryValueExW(hKey, VALUE, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &cb);
        }
        RegCloseKey(hKey);
        size_t i = 0;
        size_t n = cb / sizeof(wchar_t);
        while (i < n) {
            std::wstring strSource(&buffer[i]);
            if (strSource.empty())
                break;
            i += strSource.size() + 1;
            std::wstring strTarget(i < n ? &buffer[i] : L"");
            i += strTarget.size() + 1;
            ops.push_back({strSource, strTarget});
        }
        return ops;
    }

    // Every path the list names, sources and the targets of renames, in NT form.
    static std::vector<std::wstring> Paths()
    {
        std::vector<std::wstring> paths;
        for (const Op& op : Read()) {
            paths.push_back(op.strSource);
            if (!op.strTarget.empty())
                paths.push_back(op.strTarget);
        }
        return paths;
    }

    // Deletions registered since a snapshot, as DOS paths.
    static std::vector<std::wstring> NewDeletions(const std::vector<Op>& before)
    {
        std::vector<std::wstring> paths;
        for (const Op& op : Read()) {
            if (!op.strTarget.empty())
                continue;
            bool bOld = false;
            for (const Op& old : before)
                bOld = bOld || (old.strTarget.empty() && !_wcsicmp(old.strSource.c_str(), op.strSource.c_str()));
            if (!bOld)
                paths.push_back(DosPath(op.strSource));
        }
        return paths;
    }

    // Removes the operations on a path (the test's own), so the prefix does not collect them.
    static void Forget(const std::wstring& strDosPath)
    {
        std::wstring strNt = L"\\??\\" + strDosPath;
        std::vector<Op> kept;
        for (const Op& op : Read())
            if (_wcsicmp(op.strSource.c_str(), strNt.c_str()))
                kept.push_back(op);
        Write(kept);
    }

    // Makes the list exactly these operations; an empty list removes the value.
    static void Write(const std::vector<Op>& ops)
    {
        std::wstring strData;
        for (const Op& op : ops)
            strData += op.strSource + L'\0' + op.strTarget + L'\0';
        HKEY hKey = Open(KEY_SET_VALUE);
        if (!hKey)
            return;
        if (strData.empty()) {
            RegDeleteValueW(hKey, VALUE);
        } else {
            strData += L'\0';
            RegSetValueExW(hKey, VALUE, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(strData.data()),
                           (DWORD)(strData.size() * sizeof(wchar_t)));
        }
        RegCloseKey(hKey);
    }

    static std::wstring DosPath(const std::wstring& strNt)
    {
        return strNt.compare(0, 4, L"\\??\\") == 0 ? strNt.substr(4) : strNt;
    }

private:
    static constexpr const wchar_t* VALUE = L"PendingFileRenameOperations";

    static HKEY Open(REGSAM sam)
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, sam, &hKey) !=
            ERROR_SUCCESS)
            return nullptr;
        return hKey;
    }
};
