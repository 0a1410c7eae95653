// Temporary: construction and progress of the engine, so that this branch's tests
// link before the sequences' source arrives. Delete when PackageExecutor.cpp is merged.
#include <windows.h>

#include "engine/PackageExecutor.h"
#include "util/SystemInfo.h"

CPackageExecutor::CPackageExecutor(CProgressObserver* pObserver) : _pObserver(pObserver), _bNeedReboot(0)
{
    wchar_t szWindows[MAX_PATH] = {0};
    GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    _strProgramFilesDir = CStringW(szWindows, 3);
    _strProgramFilesDir += IsWow64() ? L"Program Files (x86)\\" : L"Program Files\\";
}

CPackageExecutor::~CPackageExecutor() {}

void CPackageExecutor::ReportProgress(int32_t nPercentage)
{
    if (_pObserver)
        _pObserver->OnProgress(nPercentage);
}
