// The product's uninstall entry under HKEY_LOCAL_MACHINE (in the 32-bit view, where a
// 32-bit process lands without a view flag), the managed tool's auto-run value, and
// the installed-version and installed-language checks of the start-up.
#include <string.h>
#include <wchar.h>

#include <string>

#include "engine/EnviromentChecker.h"
#include "engine/PackageExecutor.h"
#include "engine/RegistryEntry.h"
#include "engine/StepSupport.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

namespace {

// The writer spells the segment "UnInstall", the readers "Uninstall"; the registry
// compares key names without regard to case.
const wchar_t WRITER_UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
const wchar_t READER_UNINSTALL_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t RUN_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const size_t MAX_WRITER_KEY = 255;
const size_t MAX_READER_KEY = 259;
const int32_t TEXT_CHARS = 256;     // product name, publisher, version, product code written
const int32_t CODE_CHARS = 128;     // product code of the checks, auto-run value name
const int32_t VERSION_CHARS = 64;   // versions compared by CheckEnviroment

// The uninstall entry's key of the product code. An empty code would name the
// Uninstall key itself and one with separators another product's key: both refused,
// and so is a path that would have to be cut to fit.
bool UninstallKeyOf(const wchar_t* pszPrefix, size_t nMaxChars, const wchar_t* pszCode, std::wstring& strKey)
{
    strKey.clear();
    if (!IsPlainName(pszCode) || wcslen(pszPrefix) + wcslen(pszCode) > nMaxChars)
        return false;
    strKey = std::wstring(pszPrefix) + pszCode;
    return true;
}

// The product code as the checks read it: false when it is missing or unusable.
bool ReadProductCode(wchar_t (&szCode)[CODE_CHARS])
{
    if (LookupUIString(L"IDS_PRODUCT_CODE", szCode, CODE_CHARS) && IsPlainName(szCode))
        return true;
    OVLOG(OV_LOG_ERROR, "Enter CPackageExecutor::CheckEnviroment()->Failed to get product code, last error: %d!",
          (int)GetLastError());
    return false;
}

// REG_SZ data counts only with its terminator inside the size read; REG_DWORD only
// with exactly four bytes. Anything else is read as an absent value.
bool IsWellFormed(DWORD dwWanted, DWORD dwStored, const void* pData, DWORD cbData)
{
    if (dwWanted != dwStored)
        return false;
    if (dwStored == REG_SZ || dwStored == REG_EXPAND_SZ) {
        const wchar_t* pszText = static_cast<const wchar_t*>(pData);
        return cbData >= sizeof(wchar_t) && cbData % sizeof(wchar_t) == 0 &&
               pszText[cbData / sizeof(wchar_t) - 1] == 0;
    }
    if (dwStored == REG_DWORD)
        return cbData == sizeof(DWORD);
    return true;
}

LONG SetStringValue(HKEY hKey, const wchar_t* pszName, const wchar_t* pszText)
{
    const DWORD cbData = (DWORD)((wcslen(pszText) + 1) * sizeof(wchar_t));
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cbData);
}

}  // namespace

CEnviromentChecker::~CEnviromentChecker() = default;

bool GetUninstallEntryKey(std::wstring& strCode, std::wstring& strKey)
{
    wchar_t szCode[TEXT_CHARS];
    LookupUIString(L"IDS_PRODUCT_CODE", szCode, TEXT_CHARS);
    strCode = szCode;
    return UninstallKeyOf(WRITER_UNINSTALL_KEY, MAX_WRITER_KEY, szCode, strKey);
}

UninstallEntryResult ListUninstallEntry(const wchar_t* pszProgramFilesDir, CUninstallEntry& entry)
{
    entry = CUninstallEntry();
    if (!GetUninstallEntryKey(entry.strCode, entry.strKey))
        return UninstallEntryRefusedCode;

    int32_t nLanguage = 0;
    GetPackageParser()->GetLanguage(nLanguage);

    wchar_t szTarget[MAX_PATH];
    LookupUIString(L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", szTarget, MAX_PATH);
    entry.strTarget = szTarget;
    std::wstring strUninstaller;
    if (!IsPathBelow(pszProgramFilesDir, szTarget, strUninstaller))
        return UninstallEntryRefusedUninstaller;

    wchar_t szName[TEXT_CHARS];
    wchar_t szPublisher[TEXT_CHARS];
    wchar_t szVersion[TEXT_CHARS];
    LookupUIString(L"IDS_PRODUCT_NAME", szName, TEXT_CHARS);
    LookupUIString(L"IDS_PUBLISHER", szPublisher, TEXT_CHARS);
    LookupUIString(L"IDS_VERSION", szVersion, TEXT_CHARS);
    entry.values = {
        {L"DisplayName", REG_SZ, szName, 0},
        {L"Publisher", REG_SZ, szPublisher, 0},
        {L"DisplayVersion", REG_SZ, szVersion, 0},
        // Quoted, so that the system cannot take the path up to its first blank for the program.
        {L"UninstallString", REG_SZ, L"\"" + strUninstaller + L"\"", 0},
        // What deployment tools run to remove the product unattended.
        {L"QuietUninstallString", REG_SZ, L"\"" + strUninstaller + L"\" /QUIET", 0},
        {L"Language", REG_DWORD, L"", (DWORD)nLanguage},
    };
    return UninstallEntryReady;
}

int32_t CPackageExecutor::SetRegistry(int32_t nDirection)
{
    if (nDirection != DirectionInstall && nDirection != DirectionUninstall)
        return 0;

    if (nDirection == DirectionUninstall) {
        RemoveAutoRunValue();
        std::wstring strCode;
        std::wstring strKey;
        if (!GetUninstallEntryKey(strCode, strKey)) {
            OVLOG(OV_LOG_ERROR,
                  "CPackageExecutor::SetRegistry()->Refused product code '%S': the uninstall entry is left alone!",
                  strCode.c_str());
            return 0;
        }
        LONG nStatus = RegDeleteKeyW(HKEY_LOCAL_MACHINE, strKey.c_str());
        if (nStatus != ERROR_SUCCESS && nStatus != ERROR_FILE_NOT_FOUND) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::SetRegistry()->Failed to call RegDeleteKey, key: %S, last error: %d.",
                  strKey.c_str(), (int)nStatus);
            return 0;
        }
        return 1;
    }

    CUninstallEntry entry;
    switch (ListUninstallEntry(_strProgramFilesDir, entry)) {
    case UninstallEntryReady:
        break;
    case UninstallEntryRefusedCode:
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::SetRegistry()->Refused product code '%S': the uninstall entry is left alone!",
              entry.strCode.c_str());
        return 0;
    case UninstallEntryRefusedUninstaller:
        OVLOG(OV_LOG_ERROR,
              "CPackageExecutor::SetRegistry()->Refused uninstaller path '%S': the uninstall entry is not written!",
              entry.strTarget.c_str());
        return 0;
    }

    HKEY hKey = nullptr;
    wchar_t szClass[] = L"";
    LONG nStatus = RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.strKey.c_str(), 0, szClass, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (nStatus != ERROR_SUCCESS) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::SetRegistry()->Failed to call RegCreateKeyEx, key: %S, last error: %d.",
              entry.strKey.c_str(), (int)nStatus);
        return 0;
    }
    int32_t nResult = 1;
    for (const CRegistryValue& value : entry.values) {
        if (value.dwType == REG_DWORD)
            nStatus = RegSetValueExW(hKey, value.strName.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&value.dwData), sizeof(value.dwData));
        else
            nStatus = SetStringValue(hKey, value.strName.c_str(), value.strText.c_str());
        if (nStatus != ERROR_SUCCESS) {
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::SetRegistry()->Failed to call RegSetValueEx, value: %S, last error: %d.",
                  value.strName.c_str(), (int)nStatus);
            nResult = 0;
        }
    }
    RegCloseKey(hKey);
    return nResult;
}

int32_t CPackageExecutor::RemoveAutoRunValue()
{
    wchar_t szName[CODE_CHARS];
    LookupUIString(L"IDS_AUTO_RUN_NAME_MAN_TOOL", szName, CODE_CHARS);
    // An empty name is the Run key's default value, which is not ours.
    if (!IsPlainName(szName)) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RemoveAutoRunValue()->Refused auto-run value name '%S': nothing is deleted!",
              szName);
        return 0;
    }
    HKEY hKey = nullptr;
    LONG nStatus = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RUN_KEY, 0, KEY_SET_VALUE, &hKey);
    if (nStatus != ERROR_SUCCESS) {
        if (nStatus != ERROR_FILE_NOT_FOUND)
            OVLOG(OV_LOG_ERROR, "CPackageExecutor::RemoveAutoRunValue()->Failed to call RegOpenKeyEx, last error: %d.",
                  (int)nStatus);
        return 0;
    }
    nStatus = RegDeleteValueW(hKey, szName);
    RegCloseKey(hKey);
    if (nStatus != ERROR_SUCCESS && nStatus != ERROR_FILE_NOT_FOUND) {
        OVLOG(OV_LOG_ERROR, "CPackageExecutor::RemoveAutoRunValue()->Failed to call RegDeleteValue, value: %S, last error: %d.",
              szName, (int)nStatus);
        return 0;
    }
    return 1;
}

int32_t CPackageExecutor::CheckEnviroment(int32_t* pnCode)
{
    if (!pnCode)
        return 0;
    wchar_t szCode[CODE_CHARS];
    if (!ReadProductCode(szCode))
        return 0;

    wchar_t szInstalled[VERSION_CHARS] = {0};
    uint32_t u4Capacity = VERSION_CHARS;
    int bInstalled = 0;
    if (!GetCurrentVersion(szCode, szInstalled, &u4Capacity, &bInstalled)) {
        OVLOG(OV_LOG_ERROR, "Enter CPackageExecutor::CheckEnviroment()->Failed to get product version, last error: %d!",
              (int)GetLastError());
        return 0;
    }
    if (!bInstalled) {
        *pnCode = 1;
        return 1;
    }
    // The version must also be stored as text: what GetCurrentVersion took from a value
    // of another type, or one without its terminator, counts as no version at all.
    std::wstring strKey;
    wchar_t szStored[VERSION_CHARS] = {0};
    DWORD cbStored = sizeof(szStored);
    if (!UninstallKeyOf(READER_UNINSTALL_KEY, MAX_READER_KEY, szCode, strKey) ||
        !ReadRegistryValue(HKEY_LOCAL_MACHINE, strKey.c_str(), L"DisplayVersion", REG_SZ, szStored, &cbStored, 0)) {
        SetLastError(ERROR_INVALID_DATA);
        OVLOG(OV_LOG_ERROR, "Enter CPackageExecutor::CheckEnviroment()->Failed to get product version, last error: %d!",
              (int)GetLastError());
        return 0;
    }

    wchar_t szPackage[VERSION_CHARS];
    if (!LookupUIString(L"IDS_VERSION", szPackage, VERSION_CHARS)) {
        OVLOG(OV_LOG_ERROR,
              "Enter CPackageExecutor::CheckEnviroment()->Failed to get current product version, last error: %d!",
              (int)GetLastError());
        return 0;
    }

    // A text that is no version compares as 0.0.0.0.
    VersionNumber installed = {0, 0, 0, 0};
    VersionNumber package = {0, 0, 0, 0};
    ParseVersion(szStored, &installed);
    ParseVersion(szPackage, &package);
    switch (CompareVersion(package, installed)) {
    case 1:
        *pnCode = 3;
        break;
    case 0:
        *pnCode = 2;
        break;
    default:
        *pnCode = 4;
        break;
    }
    return 1;
}

int32_t CPackageExecutor::ReadInstalledLanguage(int32_t* pnLanguage)
{
    if (!pnLanguage)
        return 0;
    wchar_t szCode[CODE_CHARS];
    if (!ReadProductCode(szCode))
        return 0;
    std::wstring strKey;
    if (!UninstallKeyOf(READER_UNINSTALL_KEY, MAX_READER_KEY, szCode, strKey))
        return 0;
    DWORD dwLanguage = 0;
    DWORD cbLanguage = sizeof(dwLanguage);
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, strKey.c_str(), L"Language", REG_DWORD, &dwLanguage, &cbLanguage, 0))
        return 0;
    *pnLanguage = (int32_t)dwLanguage;
    return 1;
}

int32_t CPackageExecutor::ReadRegistryValue(HKEY hRoot, const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                            DWORD dwType, void* pData, DWORD* pdwSize, int32_t nView)
{
    if (!pszSubKey || !pData || !pdwSize)
        return 0;
    // Reading needs no more than the right to query values.
    REGSAM samDesired = KEY_QUERY_VALUE;
    if (IsNative64Bit())
        samDesired |= nView == 1 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    HKEY hKey = nullptr;
    LONG nStatus = RegOpenKeyExW(hRoot, pszSubKey, 0, samDesired, &hKey);
    if (nStatus != ERROR_SUCCESS)
        return 0;
    const DWORD cbBuffer = *pdwSize;
    DWORD dwStored = REG_NONE;
    DWORD cbData = cbBuffer;
    nStatus = RegQueryValueExW(hKey, pszValueName, nullptr, &dwStored, static_cast<BYTE*>(pData), &cbData);
    RegCloseKey(hKey);
    if (nStatus != ERROR_SUCCESS)
        return 0;
    if (!IsWellFormed(dwType, dwStored, pData, cbData)) {
        OVLOG(OV_LOG_WARNING,
              "CPackageExecutor::ReadRegistryValue()->Value %S of %S has type %u and %u bytes; it is taken as absent.",
              pszValueName ? pszValueName : L"", pszSubKey, (unsigned)dwStored, (unsigned)cbData);
        memset(pData, 0, cbBuffer);
        return 0;
    }
    *pdwSize = cbData;
    return 1;
}
