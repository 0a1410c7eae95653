#include "app/Vantor.h"

#include <wchar.h>

#include "config/UIConfig.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "ui/LocalizedMessageBox.h"
#include "util/Privileges.h"
#include "util/SystemLibrary.h"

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
    // The entry point narrowed the DLL search before the logger existed.
    LogDllSearchOutcome();
    BOOL bResult = FALSE;
    try {
        wchar_t szTempPath[MAX_PATH] = {0};
        if (!GetTempPathW(MAX_PATH, szTempPath) || !SetCurrentDirectoryW(szTempPath))
            OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Failed to enter the temporary directory, last error: %d.",
                  (int)GetLastError());

        int32_t nLanguageId = 1;
        GetSystemLanguageId(&nLanguageId);

        // No language file is loaded yet, so these texts are the program's own.
        if (!IsAdministrator()) {
            const wchar_t* pszText = L"Please install this product as an administrator!";
            if (nLanguageId == 0)
                pszText = L"请使用管理员帐号安装此产品！";
            else if (nLanguageId == 2)
                pszText = L"請使用管理員帳號安裝此產品！";
            AfxMessageBox(pszText, MB_OK);
            OvLogShutdown();
            return FALSE;
        }

        int32_t nMode = ModeInstall;
        int32_t bSilent = 0;
        ParseInstallationMode(nMode, bSilent);
        _u4InstallationMode = nMode;
        OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installation mode: %d.", nMode);

        if (nMode == ModeLaunchUninstaller) {
            bResult = RunUninstallationCopy();
            OvLogShutdown();
            return bResult;
        }

        CPackageParser* pParser = GetPackageParser();
        if (!pParser->Initialize()) {
            AfxMessageBox(L"释放资源失败!!!", MB_OK);
            OvLogShutdown();
            return FALSE;
        }
        pParser->GetInstallCfgFile(nLanguageId);
        // An uninstallation would switch to the language recorded at installation
        // here; reading that record comes with the registry step of the engine.

        int32_t nHideMainUi = 0;
        GetUIConfig()->GetConst(L"HideMainUi", nHideMainUi, 0);
        if (nHideMainUi == 1)
            bSilent = 1;

        // The installed-version gate comes with the registry step of the engine.

        int32_t bRunning = 0;
        if (IsInstanceRunning(bRunning) && bRunning) {
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()-Instance has already been existed!");
            wchar_t szText[256] = {0};
            wchar_t szCaption[256] = {0};
            int32_t nCapacity = 256;
            GetUIConfig()->GetString(L"IDS_INSTANCE_EXISTED", szText, nCapacity);
            nCapacity = 256;
            GetUIConfig()->GetString(nMode == ModeInstall ? L"IDS_MAIN_UI_INSTALL_TITLE" : L"IDS_MAIN_UI_UNINSTALL_TITLE",
                                     szCaption, nCapacity);
            LocalizedMessageBox(nullptr, szText, szCaption, MB_OK | MB_ICONINFORMATION);
        } else {
            CreateInstanceGuard();
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installation mode(passed to CVantorDlg): %d.", nMode);
            // The installer's dialogs are not part of this build: nothing is installed,
            // and the run says so instead of reporting success.
            OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->The installer dialog is not available in this build.");
        }

        pParser->RemoveExtractDir();
        OvLogShutdown();
        return bResult;
    } catch (...) {
        AfxMessageBox(L"Sorry, exception caught!", MB_OK);
        OvLogShutdown();
        return FALSE;
    }
}

int CVantorApp::ExitInstance()
{
    if (_hInstanceGuard) {
        CloseHandle(_hInstanceGuard);
        _hInstanceGuard = nullptr;
    }
    if (_u4InstallationMode == ModeUninstall)
        SelfDelete();
    return CWinApp::ExitInstance();
}
