// The working directory's descriptor: built in memory, and read back from directories
// and files made with it. Wine keeps no access lists on disk (it shows one derived from
// the file's mode), so on disk the tests check what Wine can show: a list is present and
// grants nothing to Everyone, Authenticated Users or Users.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "util/FileUtils.h"

namespace {

// Null-safe, because Entries leaves pSid null for entry types other than allowed and denied.
bool IsWellKnown(PSID pSid, WELL_KNOWN_SID_TYPE type)
{
    return pSid && IsWellKnownSid(pSid, type);
}

struct Entry {
    BYTE u1Type;
    BYTE u1Flags;
    ACCESS_MASK u4Mask;
    PSID pSid;
};

// A null list gives no entries. The walk stops at the first entry GetAce cannot return.
std::vector<Entry> Entries(PACL pAcl)
{
    std::vector<Entry> entries;
    for (DWORD i = 0; pAcl && i < pAcl->AceCount; ++i) {
        ACE_HEADER* pHeader = nullptr;
        if (!GetAce(pAcl, i, reinterpret_cast<void**>(&pHeader)))
            break;
        Entry e = {pHeader->AceType, pHeader->AceFlags, 0, nullptr};
        if (pHeader->AceType == ACCESS_ALLOWED_ACE_TYPE || pHeader->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Allowed and denied entries share the same layout (header, mask, SidStart), so one
            // cast reads both.
            ACCESS_ALLOWED_ACE* pAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader);
            e.u4Mask = pAce->Mask;
            e.pSid = &pAce->SidStart;
        }
        entries.push_back(e);
    }
    return entries;
}

// What a path's access list says about outsiders.
struct Protection {
    bool bRead = false;
    bool bNullList = false;       // no list at all: everyone has full access
    bool bOpenToOthers = false;   // an allowed entry for Everyone, Authenticated Users or Users
    bool bSystemFull = false;
};

// If the query fails, every field stays false, including bRead.
Protection ReadProtection(const std::wstring& strPath)
{
    Protection p;
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (GetNamedSecurityInfoW(strPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pDacl,
                              nullptr, &pSD) != ERROR_SUCCESS)
        return p;
    p.bRead = true;
    p.bNullList = pDacl == nullptr;
    for (const Entry& e : Entries(pDacl)) {
        // Only allowed entries that grant something count. Denied entries never open a path.
        if (e.u1Type != ACCESS_ALLOWED_ACE_TYPE || !e.u4Mask)
            continue;
        if (IsWellKnown(e.pSid, WinWorldSid) || IsWellKnown(e.pSid, WinAuthenticatedUserSid) ||
            IsWellKnown(e.pSid, WinBuiltinUsersSid))
            p.bOpenToOthers = true;
        // Full access is recognised either as all the FILE_ALL_ACCESS bits or as GENERIC_ALL,
        // since a list may carry either form.
        if (IsWellKnown(e.pSid, WinLocalSystemSid) &&
            ((e.u4Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS || (e.u4Mask & GENERIC_ALL)))
            p.bSystemFull = true;
    }
    // pDacl points into pSD, so entries read from it are not valid past this line.
    LocalFree(pSD);
    return p;
}

TEST(BuildSD, GivesFullAccessToAdministratorsAndSystemOnly)
{
    // Only the minimum descriptor size is provided, so the list must live outside the block. The
    // descriptor must therefore be absolute, which the SE_SELF_RELATIVE check confirms.
    std::vector<BYTE> block(SECURITY_DESCRIPTOR_MIN_LENGTH);
    ASSERT_TRUE(FileUtils::BuildSD(block.data()));
    EXPECT_TRUE(IsValidSecurityDescriptor(block.data()));

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD u4Revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(block.data(), &control, &u4Revision));
    EXPECT_EQ(1u, u4Revision);
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    EXPECT_FALSE(control & SE_DACL_DEFAULTED);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the parent's entries must not be merged in";
    EXPECT_FALSE(control & SE_SELF_RELATIVE);

    BOOL bPresent = FALSE;
    BOOL bDefaulted = TRUE;
    PACL pAcl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(block.data(), &bPresent, &pAcl, &bDefaulted));
    ASSERT_NE(nullptr, pAcl);
    EXPECT_EQ(ACL_REVISION, pAcl->AclRevision);
    std::vector<Entry> entries = Entries(pAcl);
    ASSERT_EQ(2u, entries.size());
    EXPECT_TRUE(IsWellKnown(entries[0].pSid, WinBuiltinAdministratorsSid));
    EXPECT_TRUE(IsWellKnown(entries[1].pSid, WinLocalSystemSid));
    for (const Entry& e : entries) {
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, e.u1Type);
        EXPECT_EQ((DWORD)GENERIC_ALL, e.u4Mask);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, e.u1Flags) << "what is made inside is as closed";
    }

    // After FreeSD, the block is expected to report no list present.
    FileUtils::FreeSD(block.data());
    ASSERT_TRUE(GetSecurityDescriptorDacl(block.data(), &bPresent, &pAcl, &bDefaulted));
    EXPECT_FALSE(bPresent);
    // A null block is refused.
    EXPECT_FALSE(FileUtils::BuildSD(nullptr));
}

TEST(CreateDirectory_SD, NullAttributesGiveAClosedDirectory)
{
    CTempDir parent;
    std::wstring strDir = parent / L"OvManagerPackage_TEST";
    ASSERT_TRUE(FileUtils::CreateDirectory_SD(strDir.c_str(), nullptr));

    Protection p = ReadProtection(strDir);
    ASSERT_TRUE(p.bRead);
    EXPECT_FALSE(p.bNullList);
    EXPECT_FALSE(p.bOpenToOthers);
    // SYSTEM must keep full access.
    EXPECT_TRUE(p.bSystemFull);

    // The probe does see an open directory: one made with a null list.
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    // A list marked present but null grants everyone full access. The probe should report it as a
    // null list, or as open if the runtime shows a list derived from the file's mode.
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa = {sizeof(sa), &open, FALSE};
    std::wstring strOpen = parent / L"open";
    ASSERT_TRUE(CreateDirectoryW(strOpen.c_str(), &sa));
    Protection q = ReadProtection(strOpen);
    EXPECT_TRUE(q.bNullList || q.bOpenToOthers);
}

TEST(CreateDirectory_SD, GivenAttributesAreUsedAsTheyAre)
{
    CTempDir parent;
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa = {sizeof(sa), &open, FALSE};
    std::wstring strDir = parent / L"given";
    // Caller-supplied attributes override the closed descriptor.
    ASSERT_TRUE(FileUtils::CreateDirectory_SD(strDir.c_str(), &sa));
    Protection p = ReadProtection(strDir);
    EXPECT_TRUE(p.bNullList || p.bOpenToOthers) << "the caller's open descriptor, not ours";
}

TEST(CreateDirectory_SD, AnExistingDirectoryIsRefused)
{
    CTempDir parent;
    std::wstring strDir = parent / L"twice";
    ASSERT_TRUE(FileUtils::CreateDirectory_SD(strDir.c_str(), nullptr));
    // The second creation fails with ERROR_ALREADY_EXISTS. A missing parent and a null path fail
    // as well.
    EXPECT_FALSE(FileUtils::CreateDirectory_SD(strDir.c_str(), nullptr));
    EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(FileUtils::CreateDirectory_SD((parent / L"missing\\deeper").c_str(), nullptr));
    EXPECT_FALSE(FileUtils::CreateDirectory_SD(nullptr, nullptr));
}

TEST(CreateFile_SD, NullAttributesGiveAClosedFileWhoseHandleIsNotInherited)
{
    CTempDir parent;
    std::wstring strFile = parent / L"CombineFile.combine";
    HANDLE h = FileUtils::CreateFile_SD(strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD u4Flags = 0;
    EXPECT_TRUE(GetHandleInformation(h, &u4Flags));
    // The handle is not inheritable even though no security attributes were given.
    EXPECT_EQ(0u, u4Flags & HANDLE_FLAG_INHERIT) << "processes started later must not get the package file";
    DWORD u4Written = 0;
    // Seven bytes are written so that truncation by the next CREATE_ALWAYS shows up as size 0.
    EXPECT_TRUE(WriteFile(h, "package", 7, &u4Written, nullptr));
    CloseHandle(h);

    Protection p = ReadProtection(strFile);
    ASSERT_TRUE(p.bRead);
    EXPECT_FALSE(p.bNullList);
    EXPECT_FALSE(p.bOpenToOthers);

    // The caller's other arguments hold: always created anew, no sharing.
    h = FileUtils::CreateFile_SD(strFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Share mode 0 makes any second open fail while h is open.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(strFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    CloseHandle(h);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(strFile.c_str(), GetFileExInfoStandard, &data));
    // Size 0 shows CREATE_ALWAYS truncated the 7 bytes written earlier.
    EXPECT_EQ(0u, data.nFileSizeLow);

    // A path through missing directories gives INVALID_HANDLE_VALUE.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FileUtils::CreateFile_SD((parent / L"no\\such\\dir\\f").c_str(), GENERIC_WRITE,
                                                             0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace
