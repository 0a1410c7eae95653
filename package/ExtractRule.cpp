#include "package/ExtractRule.h"

#include <wchar.h>

#include "framework/AfxString.h"
#include "util/Utils.h"

bool IsVersionedKind(const wchar_t* pszEntryPath)
{
    if (!pszEntryPath)
        return false;
    size_t nLength = wcslen(pszEntryPath);
    if (nLength < 3)
        return false;
    CStringW strTail(pszEntryPath + nLength - 3);
    strTail.MakeUpper();
    return strTail == L"DLL" || strTail == L"EXE" || strTail == L"OCX";
}

FileAction DecideVersionRule(const wchar_t* pszPackagedVersion, const wchar_t* pszInstalledVersion,
                             int32_t bEqualVersionNoCopy)
{
    if (!pszPackagedVersion || !pszInstalledVersion)
        return FileActionReplace;
    VersionNumber packaged = {0, 0, 0, 0};
    VersionNumber installed = {0, 0, 0, 0};
    ParseVersion(pszPackagedVersion, &packaged);
    ParseVersion(pszInstalledVersion, &installed);
    int nCompare = CompareVersion(packaged, installed);
    if (nCompare < 0)
        return FileActionKeepNewer;
    if (nCompare == 0 && bEqualVersionNoCopy == 1)
        return FileActionKeepEqual;
    return FileActionReplace;
}

ParkedOutcome DecideParkedFile(BOOL bDeleted, DWORD dwError)
{
    if (bDeleted)
        return ParkedDeleted;
    // Access denied is a file in use: a restart frees it.
    return dwError == ERROR_ACCESS_DENIED ? ParkedDeleteAtRestart : ParkedLeft;
}

FileAction DecideFileAction(const wchar_t* pszEntryPath, const wchar_t* pszPackagedVersion,
                            const wchar_t* pszInstalledVersion, int32_t bEqualVersionNoCopy, DestinationState state)
{
    if (state == DestinationMissing)
        return FileActionCreate;
    if (IsVersionedKind(pszEntryPath)) {
        FileAction action = DecideVersionRule(pszPackagedVersion, pszInstalledVersion, bEqualVersionNoCopy);
        if (action != FileActionReplace)
            return action;
    }
    switch (state) {
    case DestinationHeld:
        // The rename to the parking name needs delete access, which the holder does not share.
        return FileActionFailHeld;
    case DestinationLoaded:
        // A mapped image can be renamed; its deletion is refused with access denied.
        return DecideParkedFile(FALSE, ERROR_ACCESS_DENIED) == ParkedDeleteAtRestart ? FileActionReplaceAtRestart
                                                                                      : FileActionReplace;
    default:
        return FileActionReplace;
    }
}
