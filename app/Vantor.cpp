#include "app/Vantor.h"

#include <wchar.h>

#include "log/OvLog.h"

BOOL ParseInstallationMode(const wchar_t* pszCmdLine, const wchar_t* pszModulePath,
                           int32_t& nMode, int32_t& bSilent)
{
    const wchar_t* pszArgs = pszCmdLine ? pszCmdLine : L"";
    bSilent = wcsstr(pszArgs, L"/SILENT") ? 1 : 0;
    if (wcsstr(pszArgs, L"/UNINSTALL")) {
        nMode = ModeUninstall;
        return TRUE;
    }

    const wchar_t* pszSlash = pszModulePath ? wcsrchr(pszModulePath, L'\\') : nullptr;
    if (!pszSlash)
        return TRUE;  // no backslash: the caller's mode stands

    CStringW strName(pszSlash + 1);
    strName.MakeLower();
    nMode = strName.Find(L"uninstall.exe") >= 0 ? ModeLaunchUninstaller : ModeInstall;
    return TRUE;
}

CVantorApp::CVantorApp()
    : CWinApp(nullptr)
{
    OvLogStartup();
}

CVantorApp::~CVantorApp()
{
    OvLogShutdown();
}

BOOL CVantorApp::ParseInstallationMode(int32_t& nMode, int32_t& bSilent)
{
    wchar_t szModulePath[MAX_PATH] = {0};
    if (!GetModuleFileNameW(nullptr, szModulePath, MAX_PATH))
        OVLOG(OV_LOG_ERROR, "CVantorApp::ParseInstallationMode()->GetModuleFileNameW failed, last error: %d.",
              (int)GetLastError());
    return ::ParseInstallationMode(m_lpCmdLine, szModulePath, nMode, bSilent);
}

BOOL CVantorApp::InitInstance()
{
    OvLogStartup();
    BOOL bResult = FALSE;
    try {
        wchar_t szTempPath[MAX_PATH] = {0};
        if (!GetTempPathW(MAX_PATH, szTempPath) || !SetCurrentDirectoryW(szTempPath))
            OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Failed to enter the temporary directory, last error: %d.",
                  (int)GetLastError());

        int32_t nMode = ModeInstall;
        int32_t bSilent = 0;
        ParseInstallationMode(nMode, bSilent);
        _u4InstallationMode = nMode;
        OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installation mode: %d.", nMode);

        // The remaining start-up steps (administrator check, unpacking, language,
        // version gate, instance guard, dialogs, uninstaller copy) are not part of
        // this build yet: say so rather than pretend to have installed anything.
        OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Start-up beyond the mode is not available in this build.");
        bResult = FALSE;
    } catch (...) {
        AfxMessageBox(L"Sorry, exception caught!", MB_OK);
        bResult = FALSE;
    }
    OvLogShutdown();
    return bResult;
}

int CVantorApp::ExitInstance()
{
    if (_hInstanceGuard) {
        CloseHandle(_hInstanceGuard);
        _hInstanceGuard = nullptr;
    }
    return CWinApp::ExitInstance();
}
