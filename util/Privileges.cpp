/*
 * Reports whether the caller's context acts as an administrator and sets privileges of the process
 * token. IsAdministrator runs a system access check against a one-entry descriptor for
 * Administrators, under an impersonation copy of its own token. The other routines share
 * AdjustPrivilege. CEnabledPrivilege keeps the token open for its life and records the state it
 * replaced, so that its destructor can restore it.
 */
#include "util/Privileges.h"

#include "log/OvLog.h"

namespace {

// Mask bits of the private descriptor: read 1, write 2.
const DWORD ACCESS_READ = 1;
const DWORD ACCESS_WRITE = 2;

// True when the name lookup and the adjustment call both succeed. This includes a privilege the
// token lacks, which the call reports only through the last error.
bool AdjustPrivilege(HANDLE hToken, const wchar_t* pszPrivilege, DWORD dwAttributes)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, pszPrivilege, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = dwAttributes;
    return AdjustTokenPrivileges(hToken, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

}  // namespace

// An access check against a descriptor that admits only Administrators gives the
// true answer under UAC, where a mere group membership test would not.
bool IsAdministrator()
{
    // AccessCheck needs an impersonation token, so the thread impersonates its own process first.
    if (!ImpersonateSelf(SecurityImpersonation))
        return false;

    bool bResult = false;
    HANDLE hToken = nullptr;
    PSID pAdminSid = nullptr;
    PACL pAcl = nullptr;
    SECURITY_DESCRIPTOR sd;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;

    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &hToken)) {
        // Only a missing thread token falls back to the process token; any other failure leaves
        // the result false.
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
            hToken = nullptr;
    }
    if (hToken && AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                           0, 0, 0, 0, 0, &pAdminSid)) {
        // An 8-byte ACL header plus an 8-byte allowed entry before its SID: for the 16-byte
        // Administrators SID this gives 16 + 16 = 32 bytes.
        DWORD dwAclSize = GetLengthSid(pAdminSid) + 16;
        pAcl = (PACL)LocalAlloc(LPTR, dwAclSize);
        // AccessCheck refuses a descriptor without an owner and a group, so the Administrators SID
        // fills both.
        if (pAcl && InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
            InitializeAcl(pAcl, dwAclSize, ACL_REVISION2) &&
            AddAccessAllowedAce(pAcl, ACL_REVISION2, ACCESS_READ | ACCESS_WRITE, pAdminSid) &&
            SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE) && SetSecurityDescriptorGroup(&sd, pAdminSid, FALSE) &&
            SetSecurityDescriptorOwner(&sd, pAdminSid, FALSE) && IsValidSecurityDescriptor(&sd)) {
            // Generic read maps to bit 1, generic write to bit 2 and generic all to both.
            GENERIC_MAPPING mapping = {ACCESS_READ, ACCESS_WRITE, 0, ACCESS_READ | ACCESS_WRITE};
            // Room for a one-entry privilege set: a 4-byte count, a 4-byte control field and a
            // 12-byte LUID with its attributes.
            BYTE privilegeBuffer[20] = {0};
            DWORD dwPrivilegeSize = sizeof(privilegeBuffer);
            DWORD dwGranted = 0;
            BOOL bStatus = FALSE;
            if (AccessCheck(&sd, hToken, ACCESS_READ, &mapping, (PPRIVILEGE_SET)privilegeBuffer, &dwPrivilegeSize,
                            &dwGranted, &bStatus))
                bResult = bStatus != FALSE;
        }
    }
    // A thread left impersonating never yields true.
    if (!RevertToSelf())
        bResult = false;

    if (pAcl)
        LocalFree(pAcl);
    if (pAdminSid)
        FreeSid(pAdminSid);
    if (hToken)
        CloseHandle(hToken);
    return bResult;
}

bool EnableDebugPrivilege()
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken))
        return false;
    bool bResult = AdjustPrivilege(hToken, SE_DEBUG_NAME, SE_PRIVILEGE_ENABLED);
    CloseHandle(hToken);
    return bResult;
}

bool SetPrivilege(const wchar_t* pszPrivilege, unsigned int bEnable)
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &hToken))
        hToken = nullptr;  // the adjustment below then fails
    // The last error is read right after a successful adjustment, which sets
    // ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege.
    bool bResult = AdjustPrivilege(hToken, pszPrivilege, bEnable ? SE_PRIVILEGE_ENABLED : 0) &&
                   GetLastError() != ERROR_NOT_ALL_ASSIGNED;
    if (hToken)
        CloseHandle(hToken);
    return bResult;
}

CEnabledPrivilege::CEnabledPrivilege(const wchar_t* pszPrivilege)
{
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &_hToken)) {
        OVLOG(OV_LOG_ERROR, "CEnabledPrivilege::CEnabledPrivilege()->OpenProcessToken failed, last error: %d.",
              (int)GetLastError());
        _hToken = nullptr;
        return;
    }
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, pszPrivilege, &privileges.Privileges[0].Luid)) {
        OVLOG(OV_LOG_ERROR, "CEnabledPrivilege::CEnabledPrivilege()->LookupPrivilegeValueW failed, last error: %d.",
              (int)GetLastError());
        return;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD cbPrevious = 0;
    // The buffer has room for one entry. The system writes only privileges whose state changed, so
    // a privilege that was already enabled leaves the count at 0.
    if (!AdjustTokenPrivileges(_hToken, FALSE, &privileges, sizeof(_previous), &_previous, &cbPrevious)) {
        OVLOG(OV_LOG_ERROR, "CEnabledPrivilege::CEnabledPrivilege()->AdjustTokenPrivileges failed, last error: %d.",
              (int)GetLastError());
        // With nothing recorded, the destructor only closes the token.
        _previous.PrivilegeCount = 0;
        return;
    }
    _bEnabled = GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

CEnabledPrivilege::~CEnabledPrivilege()
{
    if (!_hToken)
        return;
    // The previous state lists only what the adjustment changed: nothing to undo when the
    // privilege was on already or is not held at all.
    if (_previous.PrivilegeCount > 0 && !AdjustTokenPrivileges(_hToken, FALSE, &_previous, 0, nullptr, nullptr))
        OVLOG(OV_LOG_ERROR, "CEnabledPrivilege::~CEnabledPrivilege()->AdjustTokenPrivileges failed, last error: %d.",
              (int)GetLastError());
    CloseHandle(_hToken);
}
