// Object names (the "Global" prefix before Vista and where the kernel has no private
// namespaces, the namespace alias otherwise), named mutexes and shared-memory segments,
// one of them shared with a second process.
#include "log/KernelObject.h"
#include "log/ShareMemory.h"
#include "tests/log/ChildProcess.h"
#include "util/SystemInfo.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

// Joins the stem, the process id and a per-process counter, so names from parallel runs and from
// successive tests in one run never meet; "TestMutex" in process 1234 gives "TestMutex_1234_1",
// then "TestMutex_1234_2".
std::string UniqueName(const char* pszStem)
{
    static int s_nNext = 0;
    return std::string(pszStem) + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++s_nNext);
}

// Asks kernel32 for CreatePrivateNamespaceA; the no-namespace check on the real system runs only
// where this lookup fails.
bool KernelHasNamespaces()
{
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    return GetProcAddress(hKernel32, "CreatePrivateNamespaceA") != nullptr;
}

// Namespace functions that count their calls; the namespace handle is a real event so
// that its label can be set.
struct FakeNamespace {
    // Set to zero by Api(), so each test counts only the calls made since it installed the table.
    static int s_nCreate, s_nOpen, s_nClose, s_nDeleteBoundary;
    // The handle the last Create returned, compared with the handle kept in the namespace record.
    static HANDLE s_hNamespace;

    // A fixed, non-null boundary handle that is only compared (0xB0 in the record), so it needs no
    // real object behind it.
    static HANDLE WINAPI CreateBoundary(LPCSTR, ULONG) { return reinterpret_cast<HANDLE>(0xB0); }
    static VOID WINAPI DeleteBoundary(HANDLE) { ++s_nDeleteBoundary; }
    static BOOL WINAPI AddSid(HANDLE*, PSID) { return TRUE; }
    static HANDLE WINAPI Create(LPSECURITY_ATTRIBUTES, LPVOID, LPCSTR)
    {
        ++s_nCreate;
        s_hNamespace = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return s_hNamespace;
    }
    // Open always fails with ERROR_PATH_NOT_FOUND, which sends the code under test on to Create;
    // one Open per namespace made is what the tests expect.
    static HANDLE WINAPI Open(LPVOID, LPCSTR)
    {
        ++s_nOpen;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // Closes the event Create made, so each faked namespace gives its handle back.
    static BOOLEAN WINAPI Close(HANDLE hNamespace, ULONG)
    {
        ++s_nClose;
        CloseHandle(hNamespace);
        return TRUE;
    }
    // The initializer follows NamespaceApi's field order: boundary create and delete, add SID,
    // namespace create, open, close.
    static NamespaceApi Api()
    {
        s_nCreate = s_nOpen = s_nClose = s_nDeleteBoundary = 0;
        return NamespaceApi{CreateBoundary, DeleteBoundary, AddSid, Create, Open, Close};
    }
};
int FakeNamespace::s_nCreate, FakeNamespace::s_nOpen, FakeNamespace::s_nClose, FakeNamespace::s_nDeleteBoundary;
HANDLE FakeNamespace::s_hNamespace;

// Namespace functions that keep what the namespaces are made of: the boundaries, the SIDs
// put in them, and the owner and list a namespace is created with.
struct RecordingNamespace {
    static std::vector<std::string> s_boundaries, s_sids, s_aliases, s_descriptors;

    // Keeps boundary names in call order and hands out distinct handles from the count: 0xB1 for
    // the first, 0xB2 for the second.
    static HANDLE WINAPI CreateBoundary(LPCSTR pszName, ULONG)
    {
        s_boundaries.push_back(pszName);
        return reinterpret_cast<HANDLE>(0xB0 + s_boundaries.size());
    }
    static VOID WINAPI DeleteBoundary(HANDLE) {}
    // Keeps each SID as string text, or "?" when it cannot be converted.
    static BOOL WINAPI AddSid(HANDLE*, PSID pSid)
    {
        LPSTR pszText = nullptr;
        ConvertSidToStringSidA(pSid, &pszText);
        s_sids.push_back(pszText ? pszText : "?");
        LocalFree(pszText);
        return TRUE;
    }
    // Keeps the alias and the owner and DACL of the descriptor as SDDL text, "none" when no
    // descriptor is given, and returns a real event as the namespace handle.
    static HANDLE WINAPI Create(LPSECURITY_ATTRIBUTES pSa, LPVOID, LPCSTR pszAlias)
    {
        s_aliases.push_back(pszAlias);
        LPSTR pszText = nullptr;
        if (pSa && pSa->lpSecurityDescriptor)
            ConvertSecurityDescriptorToStringSecurityDescriptorA(pSa->lpSecurityDescriptor, SDDL_REVISION_1,
                                                                 OWNER_SECURITY_INFORMATION |
                                                                     DACL_SECURITY_INFORMATION,
                                                                 &pszText, nullptr);
        s_descriptors.push_back(pszText ? pszText : "none");
        LocalFree(pszText);
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // Open fails, so every namespace is created and what it is made of gets recorded.
    static HANDLE WINAPI Open(LPVOID, LPCSTR)
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    static BOOLEAN WINAPI Close(HANDLE hNamespace, ULONG)
    {
        CloseHandle(hNamespace);
        return TRUE;
    }
    // Empties the recordings so a test sees only what its own calls produced.
    static NamespaceApi Api()
    {
        s_boundaries.clear();
        s_sids.clear();
        s_aliases.clear();
        s_descriptors.clear();
        return NamespaceApi{CreateBoundary, DeleteBoundary, AddSid, Create, Open, Close};
    }
};
std::vector<std::string> RecordingNamespace::s_boundaries, RecordingNamespace::s_sids, RecordingNamespace::s_aliases,
    RecordingNamespace::s_descriptors;

// Each test installs its own namespace table and system-info override; TearDown undoes both.
class KernelObjectTest : public testing::Test {
protected:
    // The override stays in force until TearDown has closed the namespaces with it.
    void UseNamespaceApi(const NamespaceApi& api)
    {
        // The override is given a pointer, so the table is copied into the fixture, which outlives
        // every call that may use it.
        _api = api;
        SetNamespaceApiOverride(&_api);
    }
    NamespaceApi _api = {};

    void TearDown() override
    {
        // Both namespaces are closed before the override is removed, so the same functions that
        // made them also close them.
        CloseAdminNamespace();
        CloseNamespace();
        SetNamespaceApiOverride(nullptr);
        ResetSystemInfoOverride();
    }
};

// Returns the built name, or "error N" for a nonzero result; the buffer starts as "unchanged" so a
// failing call that still wrote into it would show.
std::string BuildName(const char* pszName, const char* pszKind)
{
    char szName[OV_OBJECT_NAME_SIZE] = "unchanged";
    const uint32_t u4Result = BuildKernelObjectName(pszName, pszKind, szName, sizeof(szName));
    return u4Result ? "error " + std::to_string(u4Result) : std::string(szName);
}

} // namespace

TEST_F(KernelObjectTest, GlobalPrefixBeforeVista)
{
    UseNamespaceApi(FakeNamespace::Api());
    // Each listed system code, with namespace functions available, still gives the Global prefix.
    for (uint32_t u4Code : {0x95u, 0x104u, 0x121u, 0x123u}) {
        SetSystemInfoOverride(false, u4Code);
        EXPECT_EQ("Global\\MutexGuard", BuildName("Guard", OV_KIND_MUTEX)) << u4Code;
    }
    EXPECT_EQ(0, FakeNamespace::s_nCreate); // no namespace is even made
}

TEST_F(KernelObjectTest, GlobalPrefixWhereTheKernelHasNoNamespaces)
{
    // An all-null table stands for a kernel that has no namespace functions.
    UseNamespaceApi(NamespaceApi{});
    for (uint32_t u4Code : {0x225u, 0x229u, 0x1000u, 0xFFFFFFFFu}) {
        SetSystemInfoOverride(false, u4Code);
        // The share-memory kind puts its own prefix between "Global\" and the name.
        EXPECT_EQ("Global\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280Ring",
                  BuildName("Ring", OV_KIND_SHARE_MEMORY))
            << u4Code;
    }
    // This system as it is (Wine reports Windows 7 and has no namespace functions).
    SetNamespaceApiOverride(nullptr);
    // With both overrides gone the real system decides the prefix.
    ResetSystemInfoOverride();
    if (KernelHasNamespaces())
        GTEST_SKIP() << "this kernel has private namespaces";
    EXPECT_EQ("Global\\MutexGuard", BuildName("Guard", OV_KIND_MUTEX));
    // Without namespace functions no record can be had, so the call reports an error.
    EXPECT_NE(0u, GetNamespaceRecord(nullptr));
}

TEST_F(KernelObjectTest, NamespaceIsCreatedOncePerProcess)
{
    UseNamespaceApi(FakeNamespace::Api());
    SetSystemInfoOverride(false, 0x229);

    NamespaceRecord first = {}, second = {};
    // Two calls in a row: the second must come from the kept record, not from a new Open or
    // Create.
    ASSERT_EQ(0u, GetNamespaceRecord(&first));
    ASSERT_EQ(0u, GetNamespaceRecord(&second));
    EXPECT_EQ(1, FakeNamespace::s_nOpen);
    EXPECT_EQ(1, FakeNamespace::s_nCreate);
    EXPECT_EQ(FakeNamespace::s_hNamespace, first.hNamespace);
    // The two records are equal byte for byte.
    EXPECT_EQ(0, memcmp(&first, &second, sizeof(first)));
    EXPECT_STREQ("BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280", first.szBoundaryName);
    EXPECT_STREQ("NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280", first.szAliasPrefix);
    EXPECT_EQ(reinterpret_cast<HANDLE>(0xB0), first.hBoundary);

    // A name in the namespace is the alias prefix, a backslash, the kind and the name; building it
    // reuses the record, so Create stays at one.
    EXPECT_EQ("NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\MutexGuard", BuildName("Guard", OV_KIND_MUTEX));
    EXPECT_EQ(1, FakeNamespace::s_nCreate);

    // Closing lets go of both handles; the next use makes the namespace again.
    EXPECT_EQ(0u, CloseNamespace());
    // Close and DeleteBoundary each run once: the namespace handle and the boundary are both
    // released.
    EXPECT_EQ(1, FakeNamespace::s_nClose);
    EXPECT_EQ(1, FakeNamespace::s_nDeleteBoundary);
    // After closing, the next request creates the namespace again, so Create reaches two.
    ASSERT_EQ(0u, GetNamespaceRecord(&second));
    EXPECT_EQ(2, FakeNamespace::s_nCreate);
}

// The single-instance guard lives in a namespace of its own: anyone may create the log's
// namespace, and with it any name in it, but this one only a token in which the
// Administrators group is in force.
TEST_F(KernelObjectTest, AdminNamesLiveInANamespaceOnlyAdministratorsMayMake)
{
    UseNamespaceApi(RecordingNamespace::Api());
    SetSystemInfoOverride(false, 0x229);
    char szName[OV_OBJECT_NAME_SIZE] = {};
    // The admin name uses the admin alias prefix in place of the log's.
    ASSERT_EQ(0u, BuildAdminObjectName("Guard", OV_KIND_MUTEX, szName, sizeof(szName)));
    EXPECT_STREQ("ADMIN_NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\MutexGuard", szName);
    // A second admin name reuses the admin namespace, so each recording below still holds a single
    // entry.
    ASSERT_EQ(0u, BuildAdminObjectName("Other", OV_KIND_MUTEX, szName, sizeof(szName)));
    EXPECT_EQ(std::vector<std::string>{"ADMIN_BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280"},
              RecordingNamespace::s_boundaries);
    // The admin boundary holds only the Administrators group SID.
    EXPECT_EQ(std::vector<std::string>{"S-1-5-32-544"}, RecordingNamespace::s_sids);
    EXPECT_EQ(std::vector<std::string>{"ADMIN_NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280"},
              RecordingNamespace::s_aliases);
    // The admin namespace is created with Administrators as owner and a DACL that grants only them
    // full access.
    EXPECT_EQ(std::vector<std::string>{"O:BAD:(A;;GA;;;BA)"}, RecordingNamespace::s_descriptors);

    // The log's namespace stays open to everyone, under a boundary of its own.
    EXPECT_EQ("NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\MutexGuard", BuildName("Guard", OV_KIND_MUTEX));
    // The log's namespace gets a second boundary, recorded after the admin one.
    ASSERT_EQ(2u, RecordingNamespace::s_boundaries.size());
    EXPECT_EQ("BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280", RecordingNamespace::s_boundaries[1]);
    ASSERT_LE(2u, RecordingNamespace::s_sids.size());
    // Its boundary holds Everyone (S-1-1-0); more SIDs may follow, hence the lower bound on the
    // count.
    EXPECT_EQ("S-1-1-0", RecordingNamespace::s_sids[1]);

    // Before Vista, and where the kernel has no namespaces, the name is global.
    CloseAdminNamespace();
    // With the admin namespace closed, this system code gives the global name and creates nothing.
    SetSystemInfoOverride(false, 0x121);
    ASSERT_EQ(0u, BuildAdminObjectName("Guard", OV_KIND_MUTEX, szName, sizeof(szName)));
    EXPECT_STREQ("Global\\MutexGuard", szName);
    // An empty table with a namespace-capable code also falls back to the global name.
    UseNamespaceApi(NamespaceApi{});
    SetSystemInfoOverride(false, 0x229);
    ASSERT_EQ(0u, BuildAdminObjectName("Guard", OV_KIND_MUTEX, szName, sizeof(szName)));
    EXPECT_STREQ("Global\\MutexGuard", szName);
    EXPECT_EQ(2u, RecordingNamespace::s_aliases.size());  // the two namespaces above, no more
}

TEST_F(KernelObjectTest, LongNamesAreCut)
{
    const std::string strLong(400, 'n');
    // A 400-character name is cut so that it and its terminator fit the name buffer: 259
    // characters here.
    const std::string strName = BuildName(strLong.c_str(), OV_KIND_MUTEX);
    EXPECT_EQ(259u, strName.size());
    char szSmall[10] = {};
    // Truncation is not an error: a 10-byte buffer keeps 9 characters and the terminator.
    ASSERT_EQ(0u, BuildKernelObjectName("Guard", OV_KIND_MUTEX, szSmall, sizeof(szSmall)));
    EXPECT_STREQ("Global\\Mu", szSmall);
    // A null name is refused.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, BuildKernelObjectName(nullptr, OV_KIND_MUTEX, szSmall, sizeof(szSmall)));
}

TEST_F(KernelObjectTest, NamedMutexes)
{
    HANDLE hMutex = nullptr;
    // An empty or null name, and a null place for the handle, are refused before anything is
    // opened.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, OpenNamedMutex("", &hMutex));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, OpenNamedMutex(nullptr, &hMutex));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, OpenNamedMutex("x", nullptr));
    const std::string strName = UniqueName("TestMutex");
    // Opening a name nobody created fails and leaves the handle null.
    EXPECT_EQ(OV_E_OPEN_NAMED_OBJECT, OpenNamedMutex(strName.c_str(), &hMutex));
    EXPECT_EQ(nullptr, hMutex);

    HANDLE hCreated = nullptr;
    ASSERT_EQ(0u, CreateNamedMutex(strName.c_str(), &hCreated));
    // The object carries its full name.
    HANDLE hDirect = OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\Mutex" + strName).c_str());
    EXPECT_NE(nullptr, hDirect);
    CloseHandle(hDirect);

    HANDLE hOpened = nullptr;
    ASSERT_EQ(0u, OpenNamedMutex(strName.c_str(), &hOpened));
    // With a zero timeout the wait succeeds here, in the thread that created the mutex.
    EXPECT_EQ(0u, WaitMutex(hOpened, 0));
    EXPECT_EQ(0u, ReleaseNamedMutex(hOpened));
    EXPECT_EQ(0u, CloseObject(hOpened));
    EXPECT_EQ(0u, CloseObject(hCreated));
    // Once both handles are closed the object is gone, so opening the name fails again.
    EXPECT_EQ(OV_E_OPEN_NAMED_OBJECT, OpenNamedMutex(strName.c_str(), &hMutex));

    HANDLE hUnnamed = nullptr;
    // An empty name is allowed on create and makes an unnamed mutex, unlike OpenNamedMutex, which
    // refuses it.
    ASSERT_EQ(0u, CreateNamedMutex("", &hUnnamed));
    EXPECT_EQ(0u, WaitMutex(hUnnamed, INFINITE));
    EXPECT_EQ(0u, ReleaseNamedMutex(hUnnamed));
    EXPECT_NE(0u, ReleaseNamedMutex(hUnnamed)); // not owned any more
    EXPECT_EQ(0u, CloseObject(hUnnamed));

    // Null handles and a null place for the handle are refused.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, ReleaseNamedMutex(nullptr));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, CloseObject(nullptr));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, CreateNamedMutex("x", nullptr));
}

TEST_F(KernelObjectTest, EveryoneDescriptor)
{
    SECURITY_DESCRIPTOR sd;
    PACL pAcl = nullptr;
    // Fills the descriptor and hands out the ACL it allocated; the caller frees that ACL with
    // HeapFree on the process heap.
    ASSERT_TRUE(BuildEveryoneSD(&sd, &pAcl));
    ASSERT_NE(nullptr, pAcl);
    BOOL bPresent = FALSE, bDefaulted = TRUE;
    PACL pDacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &bPresent, &pDacl, &bDefaulted));
    EXPECT_TRUE(bPresent);
    EXPECT_FALSE(bDefaulted);
    // The descriptor's DACL is the very ACL that was handed out, not a copy.
    EXPECT_EQ(pAcl, pDacl);
    ASSERT_GE(pAcl->AceCount, 1);
    ACCESS_ALLOWED_ACE* pAce = nullptr;
    ASSERT_TRUE(GetAce(pAcl, 0, reinterpret_cast<void**>(&pAce)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, pAce->Header.AceType);
    // Everyone may use the objects but not change their owner or access list.
    EXPECT_EQ(0u, pAce->Mask & (WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL));
    EXPECT_NE(0u, pAce->Mask & SYNCHRONIZE);
    HeapFree(GetProcessHeap(), 0, pAcl);
    // A null descriptor is refused, and so is a null object for the low-integrity label.
    EXPECT_FALSE(BuildEveryoneSD(nullptr, &pAcl));
    EXPECT_FALSE(SetLowIntegrityLabel(nullptr));
}

TEST_F(KernelObjectTest, OpeningAMissingSegmentCreatesNothing)
{
    const std::string strName = UniqueName("TestShm");
    ShmSegment* pSegment = nullptr;
    // A size of zero means open only: a missing segment gives ERROR_FILE_NOT_FOUND and a null
    // segment.
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), ShmOpen(strName.c_str(), 0, &pSegment));
    EXPECT_EQ(nullptr, pSegment);
    // The failed open left neither a mapping under the segment's full name nor the segment's
    // mutex.
    const std::string strFull = "Global\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280" + strName;
    HANDLE hMapping = OpenFileMappingA(FILE_MAP_READ, FALSE, strFull.c_str());
    EXPECT_EQ(nullptr, hMapping);
    HANDLE hMutex = nullptr;
    EXPECT_EQ(OV_E_OPEN_NAMED_OBJECT, OpenNamedMutex(("ShareMemoryMutext_" + strName).c_str(), &hMutex));
    // A null name or a null place for the segment is refused, even with a nonzero size.
    EXPECT_EQ(OV_E_INVALID_PARAMETER, ShmOpen(nullptr, 8, &pSegment));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, ShmOpen("x", 8, nullptr));
}

TEST_F(KernelObjectTest, SegmentLayout)
{
    const std::string strName = UniqueName("TestShm");
    const uint32_t u4DataSize = 10000;
    ShmSegment* pSegment = nullptr;
    // The view begins with a 4-byte size field holding the data size plus 4 (10004 here), and the
    // data follows it.
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), u4DataSize, &pSegment));
    EXPECT_EQ(u4DataSize, pSegment->u4DataSize);
    EXPECT_EQ(u4DataSize + 4, *reinterpret_cast<uint32_t*>(pSegment->pbView));
    void* pvData = nullptr;
    ASSERT_EQ(0u, ShmGetData(pSegment, &pvData));
    EXPECT_EQ(pSegment->pbView + 4, pvData);
    const uint8_t* pbData = static_cast<uint8_t*>(pvData);
    for (uint32_t i = 0; i < u4DataSize; ++i)
        ASSERT_EQ(0, pbData[i]);
    HANDLE hMutex = nullptr;
    // While the segment is open, its mutex exists under "ShareMemoryMutext_" and the name.
    ASSERT_EQ(0u, OpenNamedMutex(("ShareMemoryMutext_" + strName).c_str(), &hMutex));
    CloseObject(hMutex);

    // A second open learns the size from the segment.
    ShmSegment* pAgain = nullptr;
    // Asked for size zero, an open of an existing segment takes its size from the size field.
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), 0, &pAgain));
    EXPECT_EQ(u4DataSize, pAgain->u4DataSize);
    // A byte written through the first view shows through the second, so both map the same memory.
    static_cast<uint8_t*>(pvData)[17] = 0x5A;
    void* pvAgain = nullptr;
    ShmGetData(pAgain, &pvAgain);
    EXPECT_EQ(0x5A, static_cast<uint8_t*>(pvAgain)[17]);
    EXPECT_EQ(0u, ShmClose(pAgain));

    // A size field the mapping cannot hold is refused, not followed.
    *reinterpret_cast<uint32_t*>(pSegment->pbView) = 0x7FFFFFFF;
    // 0x7FFFFFFF is more than the mapping holds.
    EXPECT_EQ(OV_E_DATA_MISSING, ShmOpen(strName.c_str(), 0, &pAgain));
    *reinterpret_cast<uint32_t*>(pSegment->pbView) = 2;
    // A size field of 2, less than the 4 bytes the field itself takes, is refused as well.
    EXPECT_EQ(OV_E_DATA_MISSING, ShmOpen(strName.c_str(), 0, &pAgain));
    EXPECT_EQ(0u, ShmClose(pSegment));
    EXPECT_EQ(OV_E_INVALID_PARAMETER, ShmClose(nullptr));
}

namespace {

// Child: opens the segment, checks the parent's pattern and answers with its own.
int ShmPeerChild(const std::vector<std::wstring>& vecArgs)
{
    // Exit codes: 2 wrong argument count, 3 segment not opened, 4 wrong size, 5 pattern mismatch,
    // 0 all well; the parent receives the code through WaitChild.
    if (vecArgs.size() != 1)
        return 2;
    ShmSegment* pSegment = nullptr;
    if (ShmOpen(ToNarrow(vecArgs[0]).c_str(), 0, &pSegment) != 0)
        return 3;
    uint8_t* pbData = nullptr;
    ShmGetData(pSegment, reinterpret_cast<void**>(&pbData));
    int nResult = pSegment->u4DataSize == 4096 ? 0 : 4;
    // The parent wrote i * 7, kept to its low byte.
    for (uint32_t i = 0; i < 4096 && nResult == 0; ++i)
        if (pbData[i] != static_cast<uint8_t>(i * 7))
            nResult = 5;
    // The answer is written even after a mismatch, so the parent also checks the child's writes.
    for (uint32_t i = 0; i < 4096; ++i)
        pbData[i] = static_cast<uint8_t>(i * 3);
    ShmClose(pSegment);
    return nResult;
}
// Registered under the name that StartChild passes on the command line below.
ChildRegistration g_shmPeer(L"shm-peer", ShmPeerChild);

} // namespace

TEST_F(KernelObjectTest, SecondProcessSeesTheSegment)
{
    const std::string strName = UniqueName("TestShmPeer");
    ShmSegment* pSegment = nullptr;
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), 4096, &pSegment));
    uint8_t* pbData = nullptr;
    ShmGetData(pSegment, reinterpret_cast<void**>(&pbData));
    for (uint32_t i = 0; i < 4096; ++i)
        pbData[i] = static_cast<uint8_t>(i * 7);

    // The child exits with 0 only if it opened the segment, found 4096 bytes and saw the parent's
    // pattern.
    EXPECT_EQ(0, WaitChild(StartChild(L"shm-peer", {ToWide(strName)})));
    // The child has exited, and the parent still holds the segment, so its writes are still there
    // to check.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(static_cast<uint8_t>(i * 3), pbData[i]) << i;
    ShmClose(pSegment);
}

// An existing segment is used as it is: never zeroed again, never taken for larger than
// it is. A caller that asked for more data than it holds used to get it all the same and
// write past its end.
TEST_F(KernelObjectTest, ExistingSegmentIsUsedAsItIsOrRefused)
{
    const std::string strName = UniqueName("TestShmExisting");
    ShmSegment* pSegment = nullptr;
    bool bCreated = false;
    // bCreated tells whether this call made the segment or opened an existing one.
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), 4096, &pSegment, &bCreated));
    EXPECT_TRUE(bCreated);
    uint8_t* pbData = nullptr;
    ShmGetData(pSegment, reinterpret_cast<void**>(&pbData));
    // A non-zero fill, so any zeroing by a later open would show.
    memset(pbData, 0x5A, 4096);

    const struct {
        uint32_t u4Asked;
        uint32_t u4Result;
    } cases[] = {{0, 0}, {1000, 0}, {4096, 0}, {4097, OV_E_DATA_MISSING}, {1 << 20, OV_E_DATA_MISSING}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.u4Asked);
        ShmSegment* pAgain = nullptr;
        // Preset to true so the check sees ShmOpen set it to false.
        bCreated = true;
        ASSERT_EQ(test.u4Result, ShmOpen(strName.c_str(), test.u4Asked, &pAgain, &bCreated));
        if (test.u4Result == 0) {
            EXPECT_FALSE(bCreated);
            // The segment keeps its own size even when 1000 bytes were asked for.
            EXPECT_EQ(4096u, pAgain->u4DataSize);
            EXPECT_EQ(0u, ShmClose(pAgain));
        } else {
            EXPECT_EQ(nullptr, pAgain);
        }
        for (uint32_t i = 0; i < 4096; ++i)
            ASSERT_EQ(0x5A, pbData[i]) << i;
        // The size field stays at 4096 + 4 = 4100 after every open, accepted or refused.
        EXPECT_EQ(4100u, *reinterpret_cast<uint32_t*>(pSegment->pbView));
    }
    EXPECT_EQ(0u, ShmClose(pSegment));
}

// A new segment is zero-filled by the system. Writing the zeros again pulled all of a
// 160 MB trace ring into the working set of every process that created it, and took
// the better part of a second.
TEST_F(KernelObjectTest, CreatingASegmentTouchesNoneOfItsData)
{
    const std::string strName = UniqueName("TestShmLarge");
    // 160 MiB of data.
    const uint32_t u4DataSize = 160u << 20;
    PROCESS_MEMORY_COUNTERS before = {sizeof(before)};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
    ShmSegment* pSegment = nullptr;
    bool bCreated = false;
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), u4DataSize, &pSegment, &bCreated));
    ASSERT_TRUE(bCreated);
    PROCESS_MEMORY_COUNTERS after = {sizeof(after)};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    // The working set may grow by less than 16 MiB, far below the segment's size, so creation
    // touched almost none of its pages.
    EXPECT_LT(after.WorkingSetSize, before.WorkingSetSize + (16u << 20));
    EXPECT_EQ(u4DataSize, pSegment->u4DataSize);
    const uint8_t* pbData = pSegment->pbView + 4;
    // Reads one byte per MiB and the last one, so the check itself pulls in only those pages.
    for (uint32_t u4Offset = 0; u4Offset < u4DataSize; u4Offset += 1 << 20)
        ASSERT_EQ(0, pbData[u4Offset]) << u4Offset;
    EXPECT_EQ(0, pbData[u4DataSize - 1]);
    EXPECT_EQ(0u, ShmClose(pSegment));
}

// The mapping was created inheritable, so every program started meanwhile held the segment.
TEST_F(KernelObjectTest, SegmentHandlesAreNotInheritable)
{
    const std::string strName = UniqueName("TestShmInherit");
    ShmSegment* pSegment = nullptr;
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), 64, &pSegment));
    ShmSegment* pAgain = nullptr;
    ASSERT_EQ(0u, ShmOpen(strName.c_str(), 0, &pAgain));
    for (ShmSegment* p : {pSegment, pAgain}) {
        for (HANDLE h : {p->hMapping, p->hMutex}) {
            // Preset to the inherit flag, so the check passes only once the call has reported the
            // flag clear.
            DWORD dwFlags = HANDLE_FLAG_INHERIT;
            ASSERT_TRUE(GetHandleInformation(h, &dwFlags));
            EXPECT_EQ(0u, dwFlags & HANDLE_FLAG_INHERIT);
        }
    }
    ShmClose(pAgain);
    ShmClose(pSegment);
}
