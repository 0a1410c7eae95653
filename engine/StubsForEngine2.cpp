// Temporary stand-ins, for linking this branch only, for what the other engine
// sources provide: construction and destruction, DeployFile and RegisterFile.
// DeployFile and RegisterFile behave as the real ones do in the uninstall direction,
// far enough for the undeployment tests. This file goes when the sources meet.
#include <string>

#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "util/SystemInfo.h"
#include "util/Utils.h"

CPackageExecutor::CPackageExecutor(CProgressObserver* pObserver) : _pObserver(pObserver), _bNeedReboot(0)
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    szWindows[3] = 0;
    _strProgramFilesDir = szWindows;
    _strProgramFilesDir += IsWow64() ? L"Program Files (x86)\\" : L"Program Files\\";
}

CPackageExecutor::~CPackageExecutor() = default;

// Only whether the registration tool could be started counts; the stand-in does not
// run it, it only looks for the program the real one would start.
int32_t RegisterFile(const wchar_t* pszPath, bool is64Bit, int32_t nRegister)
{
    (void)pszPath;
    (void)nRegister;
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    std::wstring strProgram(szWindows);
    if (IsWow64())
        strProgram += is64Bit ? L"\\System32\\regsvr32.exe" : L"\\SysWow64\\regsvr32.exe";
    else if (!is64Bit)
        strProgram += L"\\System32\\regsvr32.exe";
    else
        return 0;
    return GetFileAttributesW(strProgram.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int32_t CPackageExecutor::DeployFile(CInstallFileInfo& info, int32_t nDirection)
{
    if (!IsNative64Bit() && info.is64Bit) {
        OVLOG(OV_LOG_ERROR, "DeployFile 32-bit systems do not need to process 64-bit files");
        return 1;
    }
    const wchar_t* pszDest = info.dest.GetWide();
    if (nDirection == 1) {
        if (!GetPackageParser()->ExtractFile(info.src.GetWide(), pszDest, info.equalVersionNoCopy, &_bNeedReboot))
            return 0;
        return !info.needRegister || RegisterFile(pszDest, info.is64Bit, 1);
    }
    if (GetFileAttributesW(pszDest) == INVALID_FILE_ATTRIBUTES || info.share)
        return 1;
    if (info.needRegister && !RegisterFile(pszDest, info.is64Bit, 0)) {
        OVLOG(OV_LOG_ERROR, "Uninstall CPackageExecutor::DeployFile()->Failed to Register file: %s", info.dest.GetAnsi());
        return 0;
    }
    DeleteShellCacheFiles(pszDest);
    if (!DeleteFileW(pszDest)) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION) {
            _bNeedReboot = 1;
            if (!DelayDeleteFile(pszDest)) {
                OVLOG(OV_LOG_ERROR, "Uninstall CPackageExecutor::DeployFile()->Failed to Delete file: %s",
                      info.dest.GetAnsi());
                return 0;
            }
        }
    }
    return 1;
}
