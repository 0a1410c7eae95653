/*
 * Start-up of the installer. InitInstance reads the mode from the switches and the file name,
 * refuses an uninstaller image asked to install, and refuses a run that is not elevated. It then
 * sweeps the leftovers of earlier runs and either starts the temporary uninstaller copy (mode 2)
 * or unpacks the package and hands on to RunInstaller. RunInstaller loads a language file, checks
 * the installed version, takes the instance guard and runs the main dialog, keeping its exit code.
 * Every return of InitInstance passes through EndStartup, and ExitInstance releases the guard and,
 * in mode 3, calls SelfDelete.
 */
#include "app/Vantor.h"

#include <wchar.h>

#include "app/UninstallerRefusal.h"
#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"
#include "package/UninstallerImage.h"
#include "ui/LocalizedMessageBox.h"
#include "ui/ProgramTexts.h"
#include "ui/SelectLangDlg.h"
#include "ui/VantorDlg.h"
#include "util/Privileges.h"
#include "util/SystemLibrary.h"
#include "util/WorkArea.h"

// The switches are checked first, so /UNINSTALL gives mode 3 whatever the file is called; only
// without it does the file name decide. Always returns TRUE.
BOOL ParseInstallationMode(const wchar_t* pszCmdLine, const wchar_t* pszModulePath,
                           int32_t& nMode, int32_t& bSilent, int32_t* pbQuiet)
{
    // A null command line counts as empty: no switches are found, so the file name decides.
    const wchar_t* pszArgs = pszCmdLine ? pszCmdLine : L"";
    const int32_t bQuiet = wcsstr(pszArgs, L"/QUIET") ? 1 : 0;
    if (pbQuiet)
        *pbQuiet = bQuiet;
    // /QUIET implies silent, so callers test one flag to keep every box away.
    bSilent = (bQuiet || wcsstr(pszArgs, L"/SILENT")) ? 1 : 0;
    if (wcsstr(pszArgs, L"/UNINSTALL")) {
        nMode = ModeUninstall;
        return TRUE;
    }

    const wchar_t* pszSlash = pszModulePath ? wcsrchr(pszModulePath, L'\\') : nullptr;
    if (!pszSlash)
        return TRUE;  // no backslash: the caller's mode stands

    CStringW strName(pszSlash + 1);
    strName.MakeLower();
    // Example: ...\Product_Uninstall.exe lowers to product_uninstall.exe, which contains
    // uninstall.exe, giving mode 2; ...\Setup.exe gives mode 1.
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

BOOL CVantorApp::ParseInstallationMode(int32_t& nMode, int32_t& bSilent, int32_t* pbQuiet)
{
    wchar_t szModulePath[MAX_PATH] = {0};
    // A failed lookup is only logged; the mode then rests on the switches, or on the caller's
    // preset when the path has no backslash.
    if (!GetModuleFileNameW(nullptr, szModulePath, MAX_PATH))
        OVLOG(OV_LOG_ERROR, "CVantorApp::ParseInstallationMode()->GetModuleFileNameW failed, last error: %d.",
              (int)GetLastError());
    return ::ParseInstallationMode(m_lpCmdLine, szModulePath, nMode, bSilent, pbQuiet);
}

BOOL CVantorApp::EndStartup(BOOL bResult, uint32_t u4ExitCode)
{
    // RunInstaller's path passes _nExitCode back in here, so the value set there survives
    // unchanged.
    _nExitCode = static_cast<int>(u4ExitCode);
    OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Exit code: %u.", u4ExitCode);
    OvLogShutdown();
    return bResult;
}

BOOL CVantorApp::InitInstance()
{
    OvLogStartup();
    // The entry point narrowed the DLL search before the logger existed.
    LogDllSearchOutcome();
    int32_t bSilent = 0;
    int32_t bQuiet = 0;
    try {
        wchar_t szTempPath[MAX_PATH] = {0};
        // Failing to enter the temporary directory is only logged; start-up goes on in the
        // directory it inherited.
        if (!GetTempPathW(MAX_PATH, szTempPath) || !SetCurrentDirectoryW(szTempPath))
            OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Failed to enter the temporary directory, last error: %d.",
                  (int)GetLastError());

        // 1 is neither 0 nor 2, so it gives the English texts when the call leaves it unchanged.
        int32_t nLanguageId = 1;
        GetSystemLanguageId(&nLanguageId);

        int32_t nMode = ModeInstall;
        ParseInstallationMode(nMode, bSilent, &bQuiet);
        // Only mode 1 is refused: the image may still uninstall or start its copy. This check
        // comes before the administrator check, so a non-elevated user sees this refusal instead.
        if (nMode == ModeInstall && IsUninstallerImage(nullptr)) {
            RefuseToInstall(nLanguageId, bSilent);
            return EndStartup(FALSE, ExitFailed);
        }

        // No language file is loaded yet, so these texts are the program's own. A
        // silent run has nobody to read them.
        if (!IsAdministrator()) {
            const wchar_t* pszText = L"Please install this product as an administrator!";
            if (nLanguageId == 0)
                pszText = L"请使用管理员帐号安装此产品！";
            else if (nLanguageId == 2)
                pszText = L"請使用管理員帳號安裝此產品！";
            if (bSilent)
                OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Not running as an administrator.");
            else
                AfxMessageBox(pszText, MB_OK);
            return EndStartup(FALSE, ExitFailed);
        }

        // This is set only after the administrator check, so a refused run keeps ModeInstall and
        // ExitInstance never calls SelfDelete for it.
        _u4InstallationMode = nMode;
        OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installation mode: %d.", nMode);
        if (bQuiet)
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Quiet run: no window, no balloon, no message box.");

        // Runs that were killed left their working directories (each with the whole
        // package) and uninstaller copies behind; live runs hold theirs and are spared.
        std::wstring strArea;
        // The sweep runs before RunUninstallationCopy places this run's own copy in the same area,
        // so it cannot take that copy.
        if (GetProtectedWorkArea(strArea)) {
            int nSwept = SweepWorkArea(strArea.c_str());
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Swept %d item(s) left by earlier runs from %S.", nSwept,
                  strArea.c_str());
        }

        // Mode 2 ends here without unpacking the package or taking the instance guard.
        if (nMode == ModeLaunchUninstaller) {
            uint32_t u4ExitCode = ExitFailed;
            BOOL bStarted = RunUninstallationCopy(bSilent, bQuiet, u4ExitCode);
            return EndStartup(bStarted, u4ExitCode);
        }

        CPackageParser* pParser = GetPackageParser();
        // The unpack failure uses the program's own texts, since no language file is loaded yet.
        if (!pParser->Initialize()) {
            if (bSilent)
                OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Failed to unpack the package.");
            else
                AfxMessageBox(ProgramText(TextUnpackFailed, GetLanguageInForce()), MB_OK);
            return EndStartup(FALSE, ExitFailed);
        }

        // The extract directory is removed whatever the result; RunInstaller has set _nExitCode
        // before each of its returns.
        BOOL bResult = RunInstaller(nMode, bSilent, bQuiet, nLanguageId);
        pParser->RemoveExtractDir();
        return EndStartup(bResult, static_cast<uint32_t>(_nExitCode));
    } catch (...) {
        if (bSilent)
            OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Exception caught!");
        else
            AfxMessageBox(ProgramText(TextExceptionCaught, GetLanguageInForce()), MB_OK);
        return EndStartup(FALSE, ExitFailed);
    }
}

// Every return sets _nExitCode first, and InitInstance hands that value to EndStartup.
BOOL CVantorApp::RunInstaller(int32_t nMode, int32_t bSilent, int32_t bQuiet, int32_t nLanguageId)
{
    CPackageParser* pParser = GetPackageParser();
    pParser->GetInstallCfgFile(nLanguageId);
    // Without any texts the product code, the paths and the captions would be empty:
    // another language will do, none is a damaged package.
    const int32_t anOthers[] = {1, 0, 2};
    // Example: if language 0 did not load, 1 is tried, and once it loads IsLoaded skips 2. If
    // language 1 did not load, 0 and then 2 are tried.
    for (int32_t nOther : anOthers) {
        if (GetUIConfig()->IsLoaded() || nOther == nLanguageId)
            continue;
        OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->Language %d did not load; trying %d.", nLanguageId, nOther);
        pParser->GetInstallCfgFile(nOther);
    }
    // bSilent here is still the caller's, because HideMainUi can only be read from a loaded file.
    if (!GetUIConfig()->IsLoaded()) {
        OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->No language file could be loaded.");
        if (!bSilent)
            AfxMessageBox(ProgramText(TextUnpackFailed, GetLanguageInForce()), MB_OK);
        _nExitCode = ExitFailed;
        return FALSE;
    }

    // An uninstallation speaks the language of the installation (a file that does not
    // load leaves the one loaded above in force).
    if (nMode == ModeUninstall) {
        int32_t nInstalledLanguage = 0;
        if (CPackageExecutor::ReadInstalledLanguage(&nInstalledLanguage)) {
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installed language: %d.", nInstalledLanguage);
            pParser->GetInstallCfgFile(nInstalledLanguage);
        }
    }

    int32_t nHideMainUi = 0;
    GetUIConfig()->GetConst(L"HideMainUi", nHideMainUi, 0);
    // HideMainUi makes every later step silent, the boxes and the dialog included, but leaves
    // bQuiet as it was given.
    if (nHideMainUi == 1)
        bSilent = 1;

    if (nMode == ModeInstall) {
        wchar_t szCaption[1024] = {0};
        int32_t nCapacity = 1024;
        GetUIConfig()->GetString(L"IDS_MAIN_UI_INSTALL_TITLE", szCaption, nCapacity);
        int32_t nState = 0;
        // Only an installation checks the installed version; an uninstallation goes straight to
        // the guard.
        CPackageExecutor::CheckEnviroment(&nState);
        OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installed state: %d.", nState);
        // State 4 ends the run even when it is silent, with its own exit code.
        if (nState == 4) {
            OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->A newer version is installed; nothing is done.");
            if (!bSilent) {
                wchar_t szText[1024] = {0};
                nCapacity = 1024;
                GetUIConfig()->GetString(L"IDS_HIGHER_VERSION_INSTALLED", szText, nCapacity);
                LocalizedMessageBox(nullptr, szText, szCaption, MB_OK);
            }
            _nExitCode = ExitNewerVersionInstalled;
            return FALSE;
        }
        // State 2 asks only when a box can be shown; a silent run goes on without asking.
        if (nState == 2 && !bSilent) {
            wchar_t szText[1024] = {0};
            nCapacity = 1024;
            GetUIConfig()->GetString(L"IDS_EQUAL_VERSION_INSTALLED", szText, nCapacity);
            if (LocalizedMessageBox(nullptr, szText, szCaption, MB_YESNO | MB_ICONINFORMATION) != IDYES) {
                _nExitCode = ExitUserCancelled;
                return FALSE;
            }
        }
    }

    int32_t bRunning = 0;
    // The guard is taken after the version checks, so a run turned away there never holds it.
    // FALSE with bRunning still 0 goes on without a guard.
    if (!CreateInstanceGuard(&bRunning) && bRunning) {
        OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()-Instance has already been existed!");
        // Nobody would answer a box in a silent run.
        if (!bSilent) {
            wchar_t szText[256] = {0};
            wchar_t szCaption[256] = {0};
            int32_t nCapacity = 256;
            GetUIConfig()->GetString(L"IDS_INSTANCE_EXISTED", szText, nCapacity);
            nCapacity = 256;
            GetUIConfig()->GetString(nMode == ModeInstall ? L"IDS_MAIN_UI_INSTALL_TITLE" : L"IDS_MAIN_UI_UNINSTALL_TITLE",
                                     szCaption, nCapacity);
            LocalizedMessageBox(nullptr, szText, szCaption, MB_OK | MB_ICONINFORMATION);
        }
        _nExitCode = ExitAlreadyRunning;
        return FALSE;
    }

    int32_t nLangSwitch = 0;
    GetUIConfig()->GetConst(L"LangSwitch", nLangSwitch, 0);
    // The language choice is offered only to an interactive installation; cancelling it ends the
    // run as user-cancelled.
    if (nLangSwitch == 1 && nMode == ModeInstall && !bSilent) {
        CSelectLangDlg langDlg;
        if (langDlg.DoModal() != IDOK) {
            _nExitCode = ExitUserCancelled;
            return FALSE;
        }
    }

    OVLOG(OV_LOG_INFO, "CVantorApp::InitInstance()->Installation mode(passed to CVantorDlg): %d.",
          _u4InstallationMode);
    // The dialog runs the engine in the direction of start-up's mode (mode 2 never gets here).
    const int32_t nDirection = _u4InstallationMode == ModeInstall ? DirectionInstall : DirectionUninstall;
    CVantorDlg dlg(nDirection, bSilent, nullptr, bQuiet);
    // m_pMainWnd points at the local dialog only while it is modal, and is cleared before the
    // dialog goes out of scope.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog's exit code becomes the process's; TRUE means only that the dialog ran.
    _nExitCode = static_cast<int>(dlg.GetExitCode());
    return TRUE;
}

int CVantorApp::ExitInstance()
{
    // Closing the handle lets the guard go so a later instance can create it; the handle is
    // cleared so a second call does nothing.
    if (_hInstanceGuard) {
        CloseHandle(_hInstanceGuard);
        _hInstanceGuard = nullptr;
    }
    // SelfDelete itself refuses any file but the temporary uninstaller copy.
    if (_u4InstallationMode == ModeUninstall)
        SelfDelete();
    return CWinApp::ExitInstance();
}
