// Whether a privilege is enabled in this process's token, read from the token itself.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <vector>

inline bool IsPrivilegeEnabled(const wchar_t* pszPrivilege)
{
    LUID luid = {};
    HANDLE hToken = nullptr;
    if (!LookupPrivilegeValueW(nullptr, pszPrivilege, &luid) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    DWORD cb = 0;
    // The first call passes no buffer, only to learn the size in cb.
    GetTokenInformation(hToken, TokenPrivileges, nullptr, 0, &cb);
    // At least one byte, so data() points to storage even when the size query gave zero.
    std::vector<BYTE> buffer(cb ? cb : 1);
    bool bEnabled = false;
    if (GetTokenInformation(hToken, TokenPrivileges, buffer.data(), cb, &cb)) {
        const TOKEN_PRIVILEGES* pPrivileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < pPrivileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = pPrivileges->Privileges[i];
            // A LUID matches only when both halves match; a later match would overwrite an earlier
            // one.
            if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
                bEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    CloseHandle(hToken);
    // False when the lookup, the token open or the query fails, or when the token lacks the
    // privilege.
    return bEnabled;
}
#endif
