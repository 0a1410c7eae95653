/*
 * Builds a security descriptor that grants full access only to the Administrators group and
 * LocalSystem, with both entries inherited by files and subfolders. It is applied to directories
 * and files created without attributes from the caller. BuildSD attaches a heap-allocated ACL to a
 * descriptor the caller supplies, and FreeSD detaches and frees it again, so the two must be
 * paired on the same descriptor. CSecuredAttributes performs that pairing for one creation call
 * and falls back to default security when the descriptor cannot be built.
 */
#include "util/FileUtils.h"

#include <stdlib.h>

#include "log/OvLog.h"

namespace {

// Attributes carrying BuildSD's descriptor for one creation call, or none, so that the
// object gets the default security it inherits, when the descriptor cannot be built.
class CSecuredAttributes {
public:
    // pszAllocFailure is a format string taking one unsigned argument, the last error; null logs
    // nothing.
    explicit CSecuredAttributes(const char* pszAllocFailure)
    {
        _pSD = malloc(SECURITY_DESCRIPTOR_MIN_LENGTH);
        if (!_pSD) {
            if (pszAllocFailure)
                OVLOG(OV_LOG_ERROR, pszAllocFailure, (unsigned)GetLastError());
            return;
        }
        _bBuilt = FileUtils::BuildSD(_pSD);
        _sa.nLength = sizeof(_sa);
        _sa.lpSecurityDescriptor = _pSD;
        // The handle of the package file must not leak into the processes we start.
        _sa.bInheritHandle = FALSE;
    }
    ~CSecuredAttributes()
    {
        // The last error is kept across the frees so the caller sees the error of the creation
        // call, which runs before this destructor in the return statement.
        DWORD dwError = GetLastError();
        if (_bBuilt)
            FileUtils::FreeSD(_pSD);
        free(_pSD);
        SetLastError(dwError);
    }
    CSecuredAttributes(const CSecuredAttributes&) = delete;
    CSecuredAttributes& operator=(const CSecuredAttributes&) = delete;

    // Null when BuildSD failed, even though _sa was filled in, so the creation falls back to
    // default security.
    LPSECURITY_ATTRIBUTES Get() { return _bBuilt ? &_sa : nullptr; }

private:
    PSECURITY_DESCRIPTOR _pSD = nullptr;
    bool _bBuilt = false;
    SECURITY_ATTRIBUTES _sa = {};
};

}  // namespace

bool FileUtils::BuildSD(PSECURITY_DESCRIPTOR pSD)
{
    if (!pSD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID pAdmins = nullptr;
    PSID pSystem = nullptr;
    PACL pAcl = nullptr;
    DWORD cbAcl = 0;
    // These flags pass both entries on to files and subdirectories created inside a directory made
    // with this descriptor.
    const DWORD u4AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    bool bDone = false;
    DWORD dwError = 0;

    if (!InitializeSecurityDescriptor(pSD, SECURITY_DESCRIPTOR_REVISION)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->InitializeSecurityDescriptor Failed, LastError = 0x%08X",
              (unsigned)GetLastError());
        goto Cleanup;
    }
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &pAdmins) ||
        !AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &pSystem)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->AllocateAndInitializeSid Failed, LastError = 0x%08X",
              (unsigned)GetLastError());
        goto Cleanup;
    }
    // Each ACE's size is its header and mask plus the SID, minus the SidStart DWORD the structure
    // already counts. That gives 8 for the ACL, 2 × (12 − 4), 16 for Administrators (two
    // subauthorities) and 12 for System (one), for 52 bytes in total.
    cbAcl = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(pAdmins) +
            GetLengthSid(pSystem);
    pAcl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbAcl));
    if (!pAcl) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->HeapAlloc Failed, LastError = 0x%08X", (unsigned)GetLastError());
        goto Cleanup;
    }
    if (!InitializeAcl(pAcl, cbAcl, ACL_REVISION)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->InitializeAcl Failed, LastError = 0x%08X", (unsigned)GetLastError());
        goto Cleanup;
    }
    if (!AddAccessAllowedAceEx(pAcl, ACL_REVISION, u4AceFlags, GENERIC_ALL, pAdmins) ||
        !AddAccessAllowedAceEx(pAcl, ACL_REVISION, u4AceFlags, GENERIC_ALL, pSystem)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->AddAccessAllowedAce Failed, LastError = 0x%08X",
              (unsigned)GetLastError());
        goto Cleanup;
    }
    // The descriptor stores this pointer, so pAcl must stay allocated until FreeSD; any account
    // without an entry here gets no access.
    if (!SetSecurityDescriptorDacl(pSD, TRUE, pAcl, FALSE)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->SetSecurityDescriptorDacl Failed, LastError = 0x%08X",
              (unsigned)GetLastError());
        goto Cleanup;
    }
    // Protected: looser entries of the parent (a user's temporary folder) are not merged in.
    if (!SetSecurityDescriptorControl(pSD, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        OVLOG(OV_LOG_ERROR, "FileUtils::BuildSD()->SetSecurityDescriptorControl Failed, LastError = 0x%08X",
              (unsigned)GetLastError());
        // Detaches the ACL that Cleanup frees, so the descriptor is not left pointing at freed
        // memory.
        SetSecurityDescriptorDacl(pSD, FALSE, nullptr, FALSE);
        goto Cleanup;
    }
    bDone = true;

Cleanup:
    dwError = GetLastError();
    if (pAdmins)
        FreeSid(pAdmins);
    if (pSystem)
        FreeSid(pSystem);
    // On success the ACL now belongs to the descriptor.
    if (!bDone && pAcl)
        HeapFree(GetProcessHeap(), 0, pAcl);
    SetLastError(dwError);
    return bDone;
}

void FileUtils::FreeSD(PSECURITY_DESCRIPTOR pSD)
{
    if (!pSD)
        return;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pAcl = nullptr;
    // Assumes the DACL came from BuildSD's HeapAlloc on the process heap; after it is detached,
    // the descriptor has no DACL.
    if (GetSecurityDescriptorDacl(pSD, &bPresent, &pAcl, &bDefaulted) && bPresent && pAcl) {
        SetSecurityDescriptorDacl(pSD, FALSE, nullptr, FALSE);
        HeapFree(GetProcessHeap(), 0, pAcl);
    }
}

BOOL FileUtils::CreateDirectory_SD(const wchar_t* pszPath, LPSECURITY_ATTRIBUTES pAttributes)
{
    if (pAttributes)
        return CreateDirectoryW(pszPath, pAttributes);
    CSecuredAttributes attributes("FileUtils::CreateDirectory_SD()->malloc Failed, LastError = 0x%08X");
    return CreateDirectoryW(pszPath, attributes.Get());
}

HANDLE FileUtils::CreateFile_SD(const wchar_t* pszPath, DWORD u4DesiredAccess, DWORD u4ShareMode,
                                LPSECURITY_ATTRIBUTES pAttributes, DWORD u4CreationDisposition,
                                DWORD u4FlagsAndAttributes, HANDLE hTemplateFile)
{
    if (pAttributes)
        return CreateFileW(pszPath, u4DesiredAccess, u4ShareMode, pAttributes, u4CreationDisposition,
                           u4FlagsAndAttributes, hTemplateFile);
    // No log message here: a failed malloc only falls back to default security.
    CSecuredAttributes attributes(nullptr);
    return CreateFileW(pszPath, u4DesiredAccess, u4ShareMode, attributes.Get(), u4CreationDisposition,
                       u4FlagsAndAttributes, hTemplateFile);
}
