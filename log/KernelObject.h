// Names and security of kernel objects that several processes share: a private
// namespace per process (the "Global" namespace where the system has none), objects
// open to everyone with a low integrity label, and named mutexes built on that.
#pragma once

#include <stdint.h>

#include <windows.h>

#define OV_NAMING_GUID "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280"
#define OV_BOUNDARY_NAME "BOUNDARY_" OV_NAMING_GUID
#define OV_NAMESPACE_PREFIX "NAMESPACE_" OV_NAMING_GUID
#define OV_ADMIN_BOUNDARY_NAME "ADMIN_BOUNDARY_" OV_NAMING_GUID
#define OV_ADMIN_NAMESPACE_PREFIX "ADMIN_NAMESPACE_" OV_NAMING_GUID
#define OV_GLOBAL_PREFIX "Global"
#define OV_KIND_SHARE_MEMORY "\\SHARE_MEMORY_" OV_NAMING_GUID
#define OV_KIND_MUTEX "\\Mutex"

// Result codes of the kernel-object functions.
enum : uint32_t {
    OV_E_WAIT_FAILED = 0xE0600001,
    OV_E_OUT_OF_MEMORY = 0xE0600002,
    OV_E_DATA_MISSING = 0xE0600003,
    OV_E_INVALID_PARAMETER = 0xE0600007,
    OV_E_OPEN_NAMED_OBJECT = 0xE0600015,
};

// Names are at most 259 characters; longer compositions are cut.
enum : uint32_t { OV_OBJECT_NAME_SIZE = 260 };

// The first 532 bytes of the process's 1024-byte record mapping.
struct NamespaceRecord {
    HMODULE hKernel32;          // module that supplied the namespace functions
    HANDLE hBoundary;           // boundary descriptor, null when none
    HANDLE hNamespace;          // private namespace, null when not created
    char szBoundaryName[260];
    char szAliasPrefix[260];
};
static_assert(sizeof(void*) != 4 || sizeof(NamespaceRecord) == 532, "namespace record layout");

// Creates the private namespace on first use in the process and copies the record out
// (pRecord may be null). 0 or a Windows error.
uint32_t GetNamespaceRecord(NamespaceRecord* pRecord);
// Opens, or creates, the private namespace of the record's boundary and alias prefix
// and stores its handles in the record. false with the last error set on failure.
bool CreateOrOpenNamespace(NamespaceRecord* pRecord);
// Closes this process's namespace and boundary descriptor. 0 or a Windows error.
uint32_t CloseNamespace();
// pszOut = prefix + pszKind + pszName, cut to u4OutSize - 1 characters. The prefix is
// the namespace's alias from Vista on, "Global" before Vista or where the kernel has
// no private namespaces. 0, or the error of GetNamespaceRecord (pszOut unchanged).
uint32_t BuildKernelObjectName(const char* pszName, const char* pszKind, char* pszOut, uint32_t u4OutSize);
// Fills pSD with a descriptor whose list lets everyone (and all application packages,
// where the system knows them) use the object; *ppAcl receives the list, which the
// caller frees with HeapFree(GetProcessHeap(), 0, ...).
bool BuildEveryoneSD(SECURITY_DESCRIPTOR* pSD, PACL* ppAcl);
// Names of objects that only an administrator may make (the single-instance guard):
// pszOut = prefix + pszKind + pszName, cut like BuildKernelObjectName. The prefix is the
// alias of a private namespace of its own, whose boundary holds the Administrators group
// and whose access list admits only Administrators, so that no other account can create
// it or anything in it; it is opened, or created, on first use and stays open until
// CloseAdminNamespace or the end of the process. Before Vista and where the kernel has
// no private namespaces the prefix is "Global": there only the object's owner tells who
// made it (SetAdminOwner, IsAdminOwned). 0, or a Windows error (pszOut unchanged).
uint32_t BuildAdminObjectName(const char* pszName, const char* pszKind, char* pszOut, uint32_t u4OutSize);
// Closes the namespace of BuildAdminObjectName in this process, if it is open.
void CloseAdminNamespace();
// Makes the Administrators group the owner of pSD (an owner the creating token must be
// allowed to set). The SID is static; nothing to free.
bool SetAdminOwner(SECURITY_DESCRIPTOR* pSD);
// Whether the object's owner is the Administrators group or SYSTEM, the owners an
// elevated installer gives its objects. pszOwner receives the owner as SID text, or
// "unknown" when it cannot be read (the object is then not taken as an installer's).
bool IsAdminOwned(HANDLE hObject, char* pszOwner, size_t cchOwner);
// Puts the low integrity label on a kernel object so that low-integrity processes may
// open it for writing.
bool SetLowIntegrityLabel(HANDLE hObject);

// Named mutexes; names pass through BuildKernelObjectName with the kind "\Mutex".
// An empty (or null) name creates an unnamed mutex.
uint32_t CreateNamedMutex(const char* pszName, HANDLE* phMutex);
// 0, OV_E_OPEN_NAMED_OBJECT, or OV_E_INVALID_PARAMETER for an empty name or null phMutex.
uint32_t OpenNamedMutex(const char* pszName, HANDLE* phMutex);
// 0 when acquired (or abandoned by its owner), else OV_E_WAIT_FAILED.
uint32_t WaitMutex(HANDLE hMutex, uint32_t u4TimeoutMs);
uint32_t ReleaseNamedMutex(HANDLE hMutex);
uint32_t CloseObject(HANDLE hObject);

// Test seam: the namespace functions the naming uses instead of kernel32's (null entries
// stand for functions the kernel lacks). SetNamespaceApiOverride(nullptr) returns to kernel32.
struct NamespaceApi {
    HANDLE(WINAPI* pfnCreateBoundaryDescriptorA)(LPCSTR, ULONG);
    VOID(WINAPI* pfnDeleteBoundaryDescriptor)(HANDLE);
    BOOL(WINAPI* pfnAddSIDToBoundaryDescriptor)(HANDLE*, PSID);
    HANDLE(WINAPI* pfnCreatePrivateNamespaceA)(LPSECURITY_ATTRIBUTES, LPVOID, LPCSTR);
    HANDLE(WINAPI* pfnOpenPrivateNamespaceA)(LPVOID, LPCSTR);
    BOOLEAN(WINAPI* pfnClosePrivateNamespace)(HANDLE, ULONG);
};
void SetNamespaceApiOverride(const NamespaceApi* pApi);
