// The installation engine: one instance carries out one installation or
// uninstallation as a fixed sequence of steps and remembers whether a restart is
// needed to finish. Each step group lives in its own source:
//   PackageExecutor.cpp  construction and the two sequences
//   Deployment.cpp       DeployFiles, DeployFile, CopyFile
//   UninstallerPlacement.cpp  PlaceUninstaller
//   Registration.cpp     RegisterFile
//   ProcessControl.cpp   KillProcess, the managed tool, the browser, the icon cache
//   RegistryEntry.cpp    SetRegistry, CheckEnviroment, ReadInstalledLanguage
//   Shortcuts.cpp        ApplyShortcuts and the shortcut steps
//   Undeployment.cpp     UndeployFiles
#pragma once

#include <windows.h>
#include <stdint.h>

#include <atomic>

#include "config/InstallConfig.h"
#include "framework/AfxString.h"

// The direction of a step that works both ways. The engine's own values: start-up maps
// its installation mode to them, and every value but DirectionInstall counts as removal.
enum EngineDirection : int32_t {
    DirectionInstall = 1,
    DirectionUninstall = 3,
};

// Receives the progress of a sequence (0 to 100); the engine ignores the result.
class CProgressObserver {
public:
    virtual ~CProgressObserver() = default;
    virtual int32_t OnProgress(int32_t nPercentage) = 0;
};

// Starts the system's regsvr32 for a component, hidden, and waits up to 5 s for it.
// 1 when the tool was started; its exit code only goes to the trace log.
int32_t RegisterFile(const wchar_t* pszPath, bool is64Bit, int32_t nRegister);

class CPackageExecutor {
public:
    // The observer may be null when neither sequence is run.
    explicit CPackageExecutor(CProgressObserver* pObserver);
    virtual ~CPackageExecutor();

    // ---- Sequences ----
    int32_t Install(int32_t bSilent);
    int32_t Uninstall();

    // ---- File deployment ----
    int32_t DeployFiles();
    // *pbPlaced (when given) tells whether an installation put the entry in place, rather
    // than keeping the file it found there under the version rule.
    int32_t DeployFile(CInstallFileInfo& info, int32_t nDirection, bool* pbPlaced = nullptr);
    // With bMoveSource the source, a file beside the destination, is renamed into
    // place instead of copied, so the destination is never seen half written.
    int32_t CopyFile(const wchar_t* pszSource, const wchar_t* pszDest, bool bMoveSource = false);
    // Puts the uninstaller at pszDest under CopyFile's rules: the one this executable
    // carries, written beside pszDest and renamed into place; an executable that carries
    // none copies itself.
    int32_t PlaceUninstaller(const wchar_t* pszDest);

    // ---- Undeployment ----
    int32_t UndeployFiles();

    // ---- Process control ----
    int32_t KillProcess(const wchar_t* pszPath);
    HWND FindProcessWindow(DWORD dwProcessId);
    int32_t GetManagerToolPath(CStringW& strPath);
    int32_t CloseAppBeforeInstallation();
    int32_t StartAppAfterInstallation();
    int32_t OpenUrl(const wchar_t* pszUrl);
    int32_t OpenUrlWhenInstalled();
    void RebuildIconCache();

    // ---- Registry entry and installed version ----
    // 1 when the uninstall entry was written (install) or is gone (uninstall); 0 when it
    // was refused or a registry call failed: the product would then not be listed, or
    // stay listed, and the sequence fails.
    int32_t SetRegistry(int32_t nDirection);
    int32_t RemoveAutoRunValue();
    static int32_t CheckEnviroment(int32_t* pnCode);
    static int32_t ReadInstalledLanguage(int32_t* pnLanguage);
    static int32_t ReadRegistryValue(HKEY hRoot, const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                     DWORD dwType, void* pData, DWORD* pdwSize, int32_t nView);

    // ---- Shortcuts ----
    int32_t ApplyShortcuts(int32_t nDirection);
    int32_t SetShortcut();
    int32_t DeleteShortcuts();
    int32_t DeleteShortcutsAllLanguages();
    void CreateShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
                        const wchar_t* pszTarget, const wchar_t* pszIcon, int nCsidl, int nIconIndex,
                        const wchar_t* pszArguments);
    void RemoveShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName, int nCsidl);
    void NotifyShellChange();

    // A flag another thread sets to stop the installation between two files (never
    // between parking an old file and renaming the new one). The files not yet
    // deployed are left out and the file step fails. When a file had been placed, the
    // steps after it still run, so that what was placed can be removed again; before
    // the first one nothing is changed at all (no uninstaller, no shortcut, no entry).
    // Null: no cancelling.
    void SetCancelFlag(const std::atomic<bool>* pbCancel) { _pbCancel = pbCancel; }
    // Whether the last Install stopped its file step for the cancel flag. A cancel that
    // came after the file step changed nothing and is not counted.
    bool WasCancelled() const { return _cancel != CancelNone; }

    const CStringW& GetProgramFilesDir() const { return _strProgramFilesDir; }
    int32_t NeedReboot() const { return _bNeedReboot; }

private:
    // Tells the observer a value unless it was the last one told.
    void ReportProgress(int32_t nPercentage);
    int32_t CopyUninstaller(const CInstallFileInfo& uninstaller);
    // The file step's share of the bar, 25 to 48, for the entries placed so far.
    void ReportFileProgress(int32_t nPlaced, int32_t nTotal);

    CProgressObserver* _pObserver;
    int32_t _nLastProgress = -1;
    CStringW _strProgramFilesDir;
    int32_t _bNeedReboot;
    const std::atomic<bool>* _pbCancel = nullptr;
    enum CancelPoint { CancelNone, CancelBeforeAnyFile, CancelAfterSomeFiles };
    CancelPoint _cancel = CancelNone;
};
