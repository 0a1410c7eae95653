/*
 * Builds names and security for kernel objects shared between processes. On Vista and later, when
 * kernel32 exports the private-namespace functions, BuildKernelObjectName prefixes names with the
 * alias of a private namespace whose boundary holds Everyone, and all application packages when
 * possible; BuildAdminObjectName uses one whose boundary holds Administrators. Otherwise both use
 * OV_GLOBAL_PREFIX. The first namespace's handles live in a per-process record held in a named
 * mapping under a named mutex, which GetNamespaceRecord fills and CloseNamespace empties; the
 * second's live in file-level globals until CloseAdminNamespace.
 */
#include "log/KernelObject.h"

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>

#include "log/OvLog.h"
#include "util/SystemInfo.h"

namespace {

// Everyone may open, wait on, map, read and write the shared objects and create objects
// in the namespace; changing their owner or access list, or deleting them, stays with
// their creator.
const DWORD kSharedObjectAccess = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | SYNCHRONIZE;
// WinBuiltinAnyPackageSid, ALL APPLICATION PACKAGES (S-1-15-2-1).
const int kAnyPackageSidType = 84;
const DWORD kAnyPackageSidSize = 68;

// Who may use the shared objects: everyone, and all application packages where the
// system knows that group.
struct SharedObjectSids {
    // Allocated by AllocateAndInitializeSid and freed by the destructor.
    PSID pEveryone = nullptr;
    BYTE abPackages[kAnyPackageSidSize] = {};
    // True only when the package SID could be built; callers then add it, and otherwise use
    // Everyone alone.
    bool bPackages = false;

    ~SharedObjectSids()
    {
        if (pEveryone)
            FreeSid(pEveryone);
    }
    // Fails only when the Everyone SID cannot be built; a missing package SID is not an error.
    // pszCaller names the caller in the log.
    bool Build(const char* pszCaller)
    {
        SID_IDENTIFIER_AUTHORITY sidWorld = SECURITY_WORLD_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&sidWorld, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone)) {
            OVLOG(OV_LOG_ERROR, "%s()->Failed to build the Everyone SID, last error: %d.", pszCaller,
                  (int)GetLastError());
            return false;
        }
        DWORD cbPackages = sizeof(abPackages);
        bPackages = CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(kAnyPackageSidType), nullptr, abPackages,
                                       &cbPackages) != FALSE;
        return true;
    }
};

// The size of both the mapping and its view; the NamespaceRecord is read from the view's start.
const uint32_t kRecordMappingSize = 1024;

// A well-known SID in a buffer of its own.
struct WellKnownSid {
    // SECURITY_MAX_SID_SIZE fits any SID.
    BYTE abSid[SECURITY_MAX_SID_SIZE] = {};
    bool bBuilt = false;

    explicit WellKnownSid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD cbSid = sizeof(abSid);
        bBuilt = CreateWellKnownSid(type, nullptr, abSid, &cbSid) != FALSE;
        if (!bBuilt)
            OVLOG(OV_LOG_ERROR, "WellKnownSid()->CreateWellKnownSid(%d) failed, last error: %d.", (int)type,
                  (int)GetLastError());
    }
};

// The Administrators group (S-1-5-32-544); it lives as long as the process, so that
// descriptors may point at it. Null when it cannot be built.
PSID AdminSid()
{
    // Built once, on the first call; a failed build stays failed for the life of the process.
    static WellKnownSid s_admins(WinBuiltinAdministratorsSid);
    return s_admins.bBuilt ? s_admins.abSid : nullptr;
}

// A descriptor owned by Administrators whose list lets only Administrators in; the list
// lives in the caller's buffer.
struct AdminOnlySD {
    SECURITY_DESCRIPTOR sd;
    // The size in DWORDs, rounded up: an ACL header, one ACE and the largest SID. With the winnt.h
    // sizes (8 + 12 + 68 + 3) / 4 = 22, i.e. 88 bytes, and the DWORD type keeps the ACL aligned.
    DWORD adwAcl[(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE + 3) / 4];

    bool Build()
    {
        PSID pAdmins = AdminSid();
        PACL pAcl = reinterpret_cast<PACL>(adwAcl);
        // The descriptor is absolute and points at adwAcl and at AdminSid's static buffer, so this
        // struct must outlive every use of sd.
        const bool bResult = pAdmins && InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                             InitializeAcl(pAcl, sizeof(adwAcl), ACL_REVISION) &&
                             AddAccessAllowedAce(pAcl, ACL_REVISION, GENERIC_ALL, pAdmins) &&
                             SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE) &&
                             SetSecurityDescriptorOwner(&sd, pAdmins, FALSE);
        if (!bResult)
            OVLOG(OV_LOG_ERROR, "AdminOnlySD::Build()->Failed to build the descriptor, last error: %d.",
                  (int)GetLastError());
        return bResult;
    }
};

// The namespace of BuildAdminObjectName in this process. Only the start-up thread names
// the guard, so no lock.
HANDLE g_hAdminBoundary = nullptr;
// Nonzero once OpenAdminNamespace has succeeded; later calls then return at once.
HANDLE g_hAdminNamespace = nullptr;

// When set, LookUpNamespaceApi returns this table instead of looking in kernel32, even for a null
// module. The pointer itself is kept, so the table must outlive its use.
const NamespaceApi* g_pApiOverride = nullptr;

typedef BOOL(WINAPI* PFN_ConvertStringSDToSDW)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
PFN_ConvertStringSDToSDW g_pfnConvertStringSD = nullptr;
// Set even when the lookup fails, so the lookup is done once per process.
bool g_bConvertStringSDLookedUp = false;

// An export that is missing leaves its pointer null; a null module gives an all-null table.
NamespaceApi LookUpNamespaceApi(HMODULE hModule)
{
    if (g_pApiOverride)
        return *g_pApiOverride;
    NamespaceApi api = {};
    if (!hModule)
        return api;
    api.pfnCreateBoundaryDescriptorA = reinterpret_cast<decltype(api.pfnCreateBoundaryDescriptorA)>(
        GetProcAddress(hModule, "CreateBoundaryDescriptorA"));
    api.pfnDeleteBoundaryDescriptor = reinterpret_cast<decltype(api.pfnDeleteBoundaryDescriptor)>(
        GetProcAddress(hModule, "DeleteBoundaryDescriptor"));
    api.pfnAddSIDToBoundaryDescriptor = reinterpret_cast<decltype(api.pfnAddSIDToBoundaryDescriptor)>(
        GetProcAddress(hModule, "AddSIDToBoundaryDescriptor"));
    api.pfnCreatePrivateNamespaceA = reinterpret_cast<decltype(api.pfnCreatePrivateNamespaceA)>(
        GetProcAddress(hModule, "CreatePrivateNamespaceA"));
    api.pfnOpenPrivateNamespaceA = reinterpret_cast<decltype(api.pfnOpenPrivateNamespaceA)>(
        GetProcAddress(hModule, "OpenPrivateNamespaceA"));
    api.pfnClosePrivateNamespace = reinterpret_cast<decltype(api.pfnClosePrivateNamespace)>(
        GetProcAddress(hModule, "ClosePrivateNamespace"));
    return api;
}

bool CanCreateNamespace(const NamespaceApi& api)
{
    // ClosePrivateNamespace is not needed to create a namespace; the closing functions check it
    // themselves.
    return api.pfnCreateBoundaryDescriptorA && api.pfnDeleteBoundaryDescriptor &&
           api.pfnAddSIDToBoundaryDescriptor && api.pfnCreatePrivateNamespaceA && api.pfnOpenPrivateNamespaceA;
}

void FormatRecordNames(char* pszMutexName, char* pszMappingName, size_t nSize)
{
    const DWORD dwPid = GetCurrentProcessId();
    // The process id makes both names per-process. _snprintf does not terminate a result that
    // fills the count, so the last byte is set explicitly; both buffers must hold nSize bytes.
    _snprintf(pszMutexName, nSize - 1, "Local\\CorvaneV2_Mutex_%s_%d", OV_NAMING_GUID, (int)dwPid);
    pszMutexName[nSize - 1] = '\0';
    _snprintf(pszMappingName, nSize - 1, "Local\\CorvaneV2_MapFile_%s_%d", OV_NAMING_GUID, (int)dwPid);
    pszMappingName[nSize - 1] = '\0';
}

void CopyName(char* pszOut, size_t nSize, const char* pszIn)
{
    // Copies at most nSize - 1 characters and terminates; nSize must be nonzero.
    strncpy(pszOut, pszIn, nSize - 1);
    pszOut[nSize - 1] = '\0';
}

} // namespace

void SetNamespaceApiOverride(const NamespaceApi* pApi)
{
    g_pApiOverride = pApi;
}

// Returns 0 or a Windows error, or OV_E_DATA_MISSING when the namespace failed without one.
// pRecord may be null, which only makes sure the namespace exists.
uint32_t GetNamespaceRecord(NamespaceRecord* pRecord)
{
    char szMutexName[128] = {};
    char szMappingName[128] = {};
    FormatRecordNames(szMutexName, szMappingName, sizeof(szMutexName));

    // The record mutex and mapping this process creates stay open until it ends, so the
    // record lives as long as the process.
    bool bCreatedMutex = false;
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, szMutexName);
    if (!hMutex) {
        hMutex = CreateMutexA(nullptr, FALSE, szMutexName);
        if (!hMutex) {
            const uint32_t u4Error = GetLastError();
            OVLOG(OV_LOG_ERROR, "GetNamespaceRecord()->Failed to create mutex %s, last error: %d.", szMutexName,
                  (int)u4Error);
            return u4Error;
        }
        bCreatedMutex = true;
    }
    // Holding the mutex makes filling and reading the record one step for all threads of the
    // process.
    WaitForSingleObject(hMutex, INFINITE);

    uint32_t u4Result = 0;
    bool bCreatedMapping = false;
    HANDLE hMapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, szMappingName);
    if (!hMapping) {
        // A new mapping backed by the paging file starts zeroed, so a null hNamespace marks a
        // record not yet filled.
        hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordMappingSize,
                                      szMappingName);
        if (hMapping)
            bCreatedMapping = true;
        else {
            u4Result = GetLastError();
            OVLOG(OV_LOG_ERROR, "GetNamespaceRecord()->Failed to create file mapping %s, last error: %d.",
                  szMappingName, (int)u4Result);
        }
    }
    NamespaceRecord* pShared = nullptr;
    if (hMapping) {
        pShared = static_cast<NamespaceRecord*>(
            MapViewOfFile(hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRecordMappingSize));
        if (!pShared) {
            u4Result = GetLastError();
            OVLOG(OV_LOG_ERROR, "GetNamespaceRecord()->Failed to map %s, last error: %d.", szMappingName,
                  (int)u4Result);
        }
    }
    if (pShared) {
        // The namespace is made once; later calls copy the stored record.
        if (!pShared->hNamespace) {
            CopyName(pShared->szBoundaryName, sizeof(pShared->szBoundaryName), OV_BOUNDARY_NAME);
            CopyName(pShared->szAliasPrefix, sizeof(pShared->szAliasPrefix), OV_NAMESPACE_PREFIX);
            if (!CreateOrOpenNamespace(pShared)) {
                u4Result = GetLastError();
                if (!u4Result)
                    u4Result = OV_E_DATA_MISSING;
            }
        }
        // The caller's record is written only on success.
        if (u4Result == 0 && pRecord)
            memcpy(pRecord, pShared, sizeof(NamespaceRecord));
        UnmapViewOfFile(pShared);
    }
    // A handle this call created stays open so that the mapping lives on; an opened one is closed,
    // since the creator's handle keeps the mapping alive.
    if (hMapping && !bCreatedMapping)
        CloseHandle(hMapping);
    ReleaseMutex(hMutex);
    if (!bCreatedMutex)
        CloseHandle(hMutex);
    return u4Result;
}

// Stores kernel32's handle in the record so that CloseNamespace looks up the same module. It opens
// the namespace if it exists and otherwise creates it with the Everyone descriptor and the low
// label. On failure it sets the last error and leaves no boundary in the record.
bool CreateOrOpenNamespace(NamespaceRecord* pRecord)
{
    if (!pRecord) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    pRecord->hKernel32 = GetModuleHandleW(L"kernel32.dll");
    const NamespaceApi api = LookUpNamespaceApi(pRecord->hKernel32);
    if (!CanCreateNamespace(api)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }

    SharedObjectSids sids;
    if (!sids.Build("CreateOrOpenNamespace"))
        return false;

    bool bResult = false;
    DWORD dwError = 0;
    HANDLE hBoundary = api.pfnCreateBoundaryDescriptorA(pRecord->szBoundaryName, 0);
    if (!hBoundary) {
        dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CreateOrOpenNamespace()->Failed to create boundary descriptor, last error: %d.",
              (int)dwError);
    } else if (!api.pfnAddSIDToBoundaryDescriptor(&hBoundary, sids.pEveryone)) {
        dwError = GetLastError();
        OVLOG(OV_LOG_ERROR, "CreateOrOpenNamespace()->Failed to add SID to boundary descriptor, last error: %d.",
              (int)dwError);
    } else {
        // Failing to add the package SID is ignored; the boundary still holds Everyone.
        if (sids.bPackages)
            api.pfnAddSIDToBoundaryDescriptor(&hBoundary, sids.abPackages);
        pRecord->hBoundary = hBoundary;
        HANDLE hNamespace = api.pfnOpenPrivateNamespaceA(hBoundary, pRecord->szAliasPrefix);
        if (hNamespace) {
            pRecord->hNamespace = hNamespace;
            bResult = true;
        } else {
            SECURITY_ATTRIBUTES sa = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
            SECURITY_DESCRIPTOR sd;
            PACL pAcl = nullptr;
            // When the descriptor cannot be built, the namespace gets default security.
            if (BuildEveryoneSD(&sd, &pAcl))
                sa.lpSecurityDescriptor = &sd;
            hNamespace = api.pfnCreatePrivateNamespaceA(&sa, hBoundary, pRecord->szAliasPrefix);
            // Read before HeapFree, which could change the last error.
            dwError = GetLastError();
            // The descriptor is used only while the namespace is created, so its ACL can be freed
            // now.
            if (pAcl)
                HeapFree(GetProcessHeap(), 0, pAcl);
            if (hNamespace) {
                pRecord->hNamespace = hNamespace;
                SetLowIntegrityLabel(hNamespace);
                bResult = true;
            } else {
                OVLOG(OV_LOG_ERROR, "CreateOrOpenNamespace()->Failed to create private namespace, last error: %d.",
                      (int)dwError);
            }
        }
    }
    if (!bResult) {
        // The record must not keep a descriptor that is gone: CloseNamespace would free it again.
        if (hBoundary)
            api.pfnDeleteBoundaryDescriptor(hBoundary);
        pRecord->hBoundary = nullptr;
        // Never leaves the last error at 0, so callers always see a failure code.
        SetLastError(dwError ? dwError : ERROR_INVALID_HANDLE);
    }
    return bResult;
}

// Opens only an existing mutex and mapping; when none exists the open's error is returned and
// nothing is created. The handles are cleared after closing so that a later GetNamespaceRecord
// fills the record again.
uint32_t CloseNamespace()
{
    char szMutexName[128] = {};
    char szMappingName[128] = {};
    FormatRecordNames(szMutexName, szMappingName, sizeof(szMutexName));

    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, szMutexName);
    if (!hMutex)
        return GetLastError();
    WaitForSingleObject(hMutex, INFINITE);

    uint32_t u4Result = 0;
    HANDLE hMapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, szMappingName);
    NamespaceRecord* pShared = nullptr;
    if (!hMapping)
        u4Result = GetLastError();
    else {
        pShared = static_cast<NamespaceRecord*>(
            MapViewOfFile(hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRecordMappingSize));
        if (!pShared)
            u4Result = GetLastError();
    }
    if (pShared) {
        const NamespaceApi api = LookUpNamespaceApi(pShared->hKernel32);
        if (api.pfnClosePrivateNamespace && api.pfnDeleteBoundaryDescriptor) {
            if (pShared->hNamespace) {
                // A flag of 0 closes the handle without destroying the namespace.
                api.pfnClosePrivateNamespace(pShared->hNamespace, 0);
                pShared->hNamespace = nullptr;
            }
            if (pShared->hBoundary) {
                api.pfnDeleteBoundaryDescriptor(pShared->hBoundary);
                pShared->hBoundary = nullptr;
            }
        }
        UnmapViewOfFile(pShared);
    }
    if (hMapping)
        CloseHandle(hMapping);
    ReleaseMutex(hMutex);
    // Closes only the handle opened here; the creator's handle from GetNamespaceRecord stays open.
    CloseHandle(hMutex);
    return u4Result;
}

// Writes prefix, kind and name in that order. Each call goes through GetNamespaceRecord, and so
// through its mutex.
uint32_t BuildKernelObjectName(const char* pszName, const char* pszKind, char* pszOut, uint32_t u4OutSize)
{
    if (!pszName || !pszKind || !pszOut || u4OutSize == 0)
        return OV_E_INVALID_PARAMETER;
    NamespaceRecord record;
    const char* pszPrefix = OV_GLOBAL_PREFIX;
    // A kernel that reports Vista or later but has no private namespaces (Wine) still
    // shares objects through "Global", as systems before Vista do.
    if (GetOsVersionCode() >= OV_OS_VISTA && CanCreateNamespace(LookUpNamespaceApi(GetModuleHandleW(L"kernel32.dll")))) {
        const uint32_t u4Result = GetNamespaceRecord(&record);
        if (u4Result)
            return u4Result;
        pszPrefix = record.szAliasPrefix;
    }
    // At most u4Size - 1 characters are written: with u4OutSize 16 and a larger
    // OV_OBJECT_NAME_SIZE, 15; with u4OutSize 1 the result is empty.
    const uint32_t u4Size = u4OutSize < OV_OBJECT_NAME_SIZE ? u4OutSize : OV_OBJECT_NAME_SIZE;
    _snprintf(pszOut, u4Size - 1, "%s%s%s", pszPrefix, pszKind, pszName);
    pszOut[u4Size - 1] = '\0';
    return 0;
}

namespace {

// Opens, or creates, the namespace of BuildAdminObjectName. 0 or a Windows error.
uint32_t OpenAdminNamespace(const NamespaceApi& api)
{
    if (g_hAdminNamespace)
        return 0;
    PSID pAdmins = AdminSid();
    if (!pAdmins)
        return ERROR_INVALID_SID;
    // Boundary and namespace handles are kept in the globals on success and released by
    // CloseAdminNamespace.
    HANDLE hBoundary = api.pfnCreateBoundaryDescriptorA(OV_ADMIN_BOUNDARY_NAME, 0);
    if (!hBoundary) {
        const uint32_t u4Error = GetLastError();
        OVLOG(OV_LOG_ERROR, "OpenAdminNamespace()->CreateBoundaryDescriptorA failed, last error: %d.", (int)u4Error);
        return u4Error ? u4Error : ERROR_INVALID_HANDLE;
    }
    // Only a token in which the Administrators group is in force may create a namespace
    // of this boundary; everyone else could only make one of another boundary.
    if (!api.pfnAddSIDToBoundaryDescriptor(&hBoundary, pAdmins)) {
        const uint32_t u4Error = GetLastError();
        OVLOG(OV_LOG_ERROR, "OpenAdminNamespace()->AddSIDToBoundaryDescriptor failed, last error: %d.", (int)u4Error);
        api.pfnDeleteBoundaryDescriptor(hBoundary);
        return u4Error ? u4Error : ERROR_INVALID_HANDLE;
    }
    HANDLE hNamespace = api.pfnOpenPrivateNamespaceA(hBoundary, OV_ADMIN_NAMESPACE_PREFIX);
    uint32_t u4Error = 0;
    if (!hNamespace) {
        // sa points into this object, which stays in scope until creation has returned.
        AdminOnlySD security;
        if (!security.Build()) {
            api.pfnDeleteBoundaryDescriptor(hBoundary);
            return ERROR_INVALID_SECURITY_DESCR;
        }
        SECURITY_ATTRIBUTES sa = {sizeof(SECURITY_ATTRIBUTES), &security.sd, FALSE};
        hNamespace = api.pfnCreatePrivateNamespaceA(&sa, hBoundary, OV_ADMIN_NAMESPACE_PREFIX);
        u4Error = GetLastError();
        // Another instance may have created it in the meantime.
        if (!hNamespace && u4Error == ERROR_ALREADY_EXISTS) {
            hNamespace = api.pfnOpenPrivateNamespaceA(hBoundary, OV_ADMIN_NAMESPACE_PREFIX);
            u4Error = GetLastError();
        }
    }
    // Every failure after the boundary was made ends here, freeing the boundary; on success it is
    // kept with the namespace.
    if (!hNamespace) {
        OVLOG(OV_LOG_ERROR, "OpenAdminNamespace()->CreatePrivateNamespaceA failed, last error: %d.", (int)u4Error);
        api.pfnDeleteBoundaryDescriptor(hBoundary);
        return u4Error ? u4Error : ERROR_INVALID_HANDLE;
    }
    g_hAdminBoundary = hBoundary;
    g_hAdminNamespace = hNamespace;
    return 0;
}

}  // namespace

// Same format and truncation as BuildKernelObjectName, with OV_ADMIN_NAMESPACE_PREFIX as the
// prefix when the admin namespace is in use.
uint32_t BuildAdminObjectName(const char* pszName, const char* pszKind, char* pszOut, uint32_t u4OutSize)
{
    if (!pszName || !pszKind || !pszOut || u4OutSize == 0)
        return OV_E_INVALID_PARAMETER;
    const char* pszPrefix = OV_GLOBAL_PREFIX;
    const NamespaceApi api = LookUpNamespaceApi(GetModuleHandleW(L"kernel32.dll"));
    if (GetOsVersionCode() >= OV_OS_VISTA && CanCreateNamespace(api)) {
        const uint32_t u4Result = OpenAdminNamespace(api);
        if (u4Result)
            return u4Result;
        pszPrefix = OV_ADMIN_NAMESPACE_PREFIX;
    }
    const uint32_t u4Size = u4OutSize < OV_OBJECT_NAME_SIZE ? u4OutSize : OV_OBJECT_NAME_SIZE;
    _snprintf(pszOut, u4Size - 1, "%s%s%s", pszPrefix, pszKind, pszName);
    pszOut[u4Size - 1] = '\0';
    return 0;
}

// Can be called when nothing is open. The globals are cleared even if a function is missing, so a
// later BuildAdminObjectName opens the namespace anew.
void CloseAdminNamespace()
{
    const NamespaceApi api = LookUpNamespaceApi(GetModuleHandleW(L"kernel32.dll"));
    if (g_hAdminNamespace && api.pfnClosePrivateNamespace)
        api.pfnClosePrivateNamespace(g_hAdminNamespace, 0);
    if (g_hAdminBoundary && api.pfnDeleteBoundaryDescriptor)
        api.pfnDeleteBoundaryDescriptor(g_hAdminBoundary);
    g_hAdminNamespace = nullptr;
    g_hAdminBoundary = nullptr;
}

bool SetAdminOwner(SECURITY_DESCRIPTOR* pSD)
{
    PSID pAdmins = AdminSid();
    if (!pSD || !pAdmins)
        return false;
    // The descriptor keeps a pointer to AdminSid's static buffer, which stays valid for the life
    // of the process.
    if (!SetSecurityDescriptorOwner(pSD, pAdmins, FALSE)) {
        OVLOG(OV_LOG_ERROR, "SetAdminOwner()->SetSecurityDescriptorOwner failed, last error: %d.", (int)GetLastError());
        return false;
    }
    return true;
}

// pszOwner gets "unknown" first and the string form of the owner SID when the conversion succeeds.
// The result is true only for an owner that is Administrators or LocalSystem.
bool IsAdminOwned(HANDLE hObject, char* pszOwner, size_t cchOwner)
{
    if (pszOwner && cchOwner)
        CopyName(pszOwner, cchOwner, "unknown");
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    // pOwner points into pSD, so pSD is freed only after the checks.
    const DWORD dwError = GetSecurityInfo(hObject, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr,
                                          nullptr, nullptr, &pSD);
    if (dwError != ERROR_SUCCESS) {
        OVLOG(OV_LOG_WARNING, "IsAdminOwned()->GetSecurityInfo failed, last error: %d.", (int)dwError);
        return false;
    }
    bool bResult = false;
    if (pOwner) {
        LPSTR pszText = nullptr;
        if (pszOwner && cchOwner && ConvertSidToStringSidA(pOwner, &pszText)) {
            CopyName(pszOwner, cchOwner, pszText);
            LocalFree(pszText);
        }
        bResult = IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) || IsWellKnownSid(pOwner, WinLocalSystemSid);
    }
    if (pSD)
        LocalFree(pSD);
    return bResult;
}

// On success *ppAcl is a process-heap block that the descriptor points at; the caller frees it
// with HeapFree after the descriptor's last use. On failure *ppAcl is null.
bool BuildEveryoneSD(SECURITY_DESCRIPTOR* pSD, PACL* ppAcl)
{
    if (!pSD || !ppAcl)
        return false;
    *ppAcl = nullptr;
    if (!InitializeSecurityDescriptor(pSD, SECURITY_DESCRIPTOR_REVISION)) {
        OVLOG(OV_LOG_ERROR, "BuildEveryoneSD()->Failed to initialize the security descriptor, last error: %d.",
              (int)GetLastError());
        return false;
    }
    SharedObjectSids sids;
    if (!sids.Build("BuildEveryoneSD"))
        return false;

    // Adds 8 bytes of ACL header and 8 bytes of ACE header and mask per ACE to the SID lengths:
    // for Everyone alone (a 12-byte SID) 12 + 16 = 28 bytes; 24 covers two ACEs.
    DWORD cbAcl = GetLengthSid(sids.pEveryone) + 16;
    if (sids.bPackages)
        cbAcl = GetLengthSid(sids.pEveryone) + GetLengthSid(sids.abPackages) + 24;
    // Rounds up to a multiple of four, for example 29 to 32.
    cbAcl = (cbAcl + 3) & ~3u;
    PACL pAcl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbAcl));
    const bool bResult =
        pAcl && InitializeAcl(pAcl, cbAcl, ACL_REVISION) &&
        AddAccessAllowedAce(pAcl, ACL_REVISION, kSharedObjectAccess, sids.pEveryone) &&
        (!sids.bPackages || AddAccessAllowedAce(pAcl, ACL_REVISION, kSharedObjectAccess, sids.abPackages)) &&
        SetSecurityDescriptorDacl(pSD, TRUE, pAcl, FALSE);
    if (!bResult) {
        OVLOG(OV_LOG_ERROR, "BuildEveryoneSD()->Failed to build the access list, last error: %d.",
              (int)GetLastError());
        if (pAcl)
            HeapFree(GetProcessHeap(), 0, pAcl);
        return false;
    }
    *ppAcl = pAcl;
    return true;
}

// Converts a fixed SDDL string to a descriptor, takes its SACL, and applies only the label part to
// the object. Returns false when the converter is unavailable or any step fails.
bool SetLowIntegrityLabel(HANDLE hObject)
{
    if (!hObject)
        return false;
    if (!g_bConvertStringSDLookedUp) {
        // The library is never freed, so the cached function pointer stays valid.
        HMODULE hAdvapi = LoadLibraryW(L"Advapi32.dll");
        if (hAdvapi)
            g_pfnConvertStringSD = reinterpret_cast<PFN_ConvertStringSDToSDW>(
                GetProcAddress(hAdvapi, "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
        g_bConvertStringSDLookedUp = true;
    }
    if (!g_pfnConvertStringSD)
        return false;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (!g_pfnConvertStringSD(L"S:(ML;;NW;;;LW)", 1 /* SDDL_REVISION_1 */, &pSD, nullptr)) {
        OVLOG(OV_LOG_ERROR, "SetLowIntegrityLabel()->Failed to convert the label, last error: %d.",
              (int)GetLastError());
        return false;
    }
    bool bResult = false;
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pSacl = nullptr;
    // pSacl points into pSD, so pSD is freed only after SetSecurityInfo.
    if (GetSecurityDescriptorSacl(pSD, &bPresent, &pSacl, &bDefaulted)) {
        const DWORD dwError = SetSecurityInfo(hObject, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                                              nullptr, nullptr, pSacl);
        bResult = dwError == ERROR_SUCCESS;
        if (!bResult)
            OVLOG(OV_LOG_WARNING, "SetLowIntegrityLabel()->Failed to set the label, last error: %d.", (int)dwError);
    }
    LocalFree(pSD);
    return bResult;
}

// A null or empty name gives an unnamed mutex. The mutex is not initially owned. An existing mutex
// of that name is returned as a success, and a failure to set the label is ignored.
uint32_t CreateNamedMutex(const char* pszName, HANDLE* phMutex)
{
    if (!phMutex)
        return OV_E_INVALID_PARAMETER;
    // A name that cannot be built leaves the mutex unnamed.
    char szFullName[OV_OBJECT_NAME_SIZE] = {};
    if (pszName && *pszName)
        BuildKernelObjectName(pszName, OV_KIND_MUTEX, szFullName, sizeof(szFullName));

    SECURITY_ATTRIBUTES sa = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_DESCRIPTOR sd;
    PACL pAcl = nullptr;
    if (BuildEveryoneSD(&sd, &pAcl))
        sa.lpSecurityDescriptor = &sd;
    HANDLE hMutex = CreateMutexA(&sa, FALSE, szFullName[0] ? szFullName : nullptr);
    // Read before HeapFree, which could change the last error.
    const uint32_t u4Error = hMutex ? 0 : GetLastError();
    if (pAcl)
        HeapFree(GetProcessHeap(), 0, pAcl);
    if (!hMutex) {
        OVLOG(OV_LOG_ERROR, "CreateNamedMutex()->Failed to create mutex %s, last error: %d.", szFullName,
              (int)u4Error);
        return u4Error;
    }
    SetLowIntegrityLabel(hMutex);
    *phMutex = hMutex;
    return 0;
}

// Opens with SYNCHRONIZE only. A name that cannot be built leaves the buffer empty and is reported
// as OV_E_OPEN_NAMED_OBJECT, like a failed open.
uint32_t OpenNamedMutex(const char* pszName, HANDLE* phMutex)
{
    if (!pszName || !*pszName || !phMutex)
        return OV_E_INVALID_PARAMETER;
    char szFullName[OV_OBJECT_NAME_SIZE] = {};
    BuildKernelObjectName(pszName, OV_KIND_MUTEX, szFullName, sizeof(szFullName));
    if (!szFullName[0])
        return OV_E_OPEN_NAMED_OBJECT;
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, szFullName);
    if (!hMutex)
        return OV_E_OPEN_NAMED_OBJECT;
    *phMutex = hMutex;
    return 0;
}

uint32_t WaitMutex(HANDLE hMutex, uint32_t u4TimeoutMs)
{
    const DWORD dwWait = WaitForSingleObject(hMutex, u4TimeoutMs);
    // An abandoned mutex is still acquired, so it counts as success; a timeout or failure gives
    // OV_E_WAIT_FAILED.
    return dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED ? 0 : OV_E_WAIT_FAILED;
}

uint32_t ReleaseNamedMutex(HANDLE hMutex)
{
    if (!hMutex)
        return OV_E_INVALID_PARAMETER;
    // Returns 0 or the Windows error; a null handle gives OV_E_INVALID_PARAMETER.
    return ReleaseMutex(hMutex) ? 0 : GetLastError();
}

uint32_t CloseObject(HANDLE hObject)
{
    if (!hObject)
        return OV_E_INVALID_PARAMETER;
    // Returns 0 or the Windows error; a null handle gives OV_E_INVALID_PARAMETER.
    return CloseHandle(hObject) ? 0 : GetLastError();
}
