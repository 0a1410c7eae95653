/*
 * Decides what happens to one extracted destination without touching it. DecideFileAction combines
 * the pieces: a missing destination is created, DLL, EXE and OCX entries then go through the
 * version rule, and only a Replace from that rule falls through to the destination's state.
 * IsExtractLeftoverName recognises the temporary and parked names that ExtractFile leaves beside a
 * destination.
 */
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
    // Only the last three characters are upper-cased and compared, so "a\b.Ocx" gives "OCX", and a
    // path ending "xdll" counts too.
    CStringW strTail(pszEntryPath + nLength - 3);
    strTail.MakeUpper();
    return strTail == L"DLL" || strTail == L"EXE" || strTail == L"OCX";
}

namespace {

bool IsLowerHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
}

}  // namespace

bool IsExtractLeftoverName(const wchar_t* pszName)
{
    if (!pszName)
        return false;
    const size_t nLength = wcslen(pszName);
    const size_t nExtension = 4;  // ".ovf"
    // Requiring more than four characters rejects a bare ".ovf" with an empty stem.
    if (nLength <= nExtension || wcscmp(pszName + nLength - nExtension, L".ovf") != 0)
        return false;
    const size_t nStem = nLength - nExtension;
    // A stem of exactly 16 lower-case hex digits, such as "0000abcd0000ef12", is a temporary copy;
    // any other stem falls through to the ToDelete test.
    if (nStem == 16) {
        bool bHex = true;
        for (size_t i = 0; i < nStem; ++i)
            bHex = bHex && IsLowerHexDigit(pszName[i]);
        if (bHex)
            return true;
    }
    const size_t nPrefix = 9;  // "ToDelete_"
    // The stem must be longer than the prefix, so "ToDelete_.ovf" is rejected and
    // "ToDelete_12.ovf" is accepted.
    if (nStem <= nPrefix || wcsncmp(pszName, L"ToDelete_", nPrefix) != 0)
        return false;
    for (size_t i = nPrefix; i < nStem; ++i)
        if (pszName[i] < L'0' || pszName[i] > L'9')
            return false;
    return true;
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
    // Only a switch of exactly 1 keeps an equal version; any other value replaces it.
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
    // A newer or equal installed version stays whatever the destination's state is, even when
    // held.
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
