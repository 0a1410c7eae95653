// demo-driver shown SETUP.EXE FOLDER
//   an installation with its windows, as a person would go through it: Yes to the
//   question about the same version, OK in the language dialog (the system's language
//   stays), Install, Finish. A picture of each window goes into FOLDER.
// demo-driver uninstall FOLDER|- PROGRAM [ARGS...]
//   starts PROGRAM (the installed Uninstall.exe, or Setup.exe /UNINSTALL), finds the
//   uninstall dialog of whichever process shows it (the uninstaller's temporary copy),
//   presses Uninstall and Finish, and waits until the copy and its file are gone.
// Windows are told apart by their controls, so every language does.
#include <functional>

#include "ui/ResourceIds.h"
#include "examples/demo-driver/DemoDriver.h"
#include "tests/guidriver/GuiDriver.h"

namespace {

const DWORD kWindowMs = 60000;   // for a window to show or go
const DWORD kWorkMs = 300000;    // for an installation or uninstallation to end
const DWORD kSplashMs = 15000;   // for the splash to go by itself
const DWORD kCopyFileMs = 30000;  // for the uninstaller copy's file to be deleted
const DWORD kSettleMs = 700;      // for a window to take its new state and paint it

typedef std::function<bool(HWND)> WindowTest;

struct WindowSearch {
    DWORD dwPid;  // 0: any process
    bool bDialog;  // a dialog (#32770), or any other window
    const WindowTest* pTest;
    HWND hFound;
};

BOOL CALLBACK FindWindowProc(HWND hWnd, LPARAM lParam)
{
    WindowSearch* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    if ((pSearch->dwPid && dwPid != pSearch->dwPid) || !IsWindowVisible(hWnd))
        return TRUE;
    wchar_t szClass[16] = {0};
    GetClassNameW(hWnd, szClass, 16);
    if ((lstrcmpW(szClass, L"#32770") == 0) != pSearch->bDialog)
        return TRUE;
    RECT rc;
    if (!GetWindowRect(hWnd, &rc) || rc.right <= rc.left || rc.bottom <= rc.top)
        return TRUE;
    if (pSearch->pTest && !(*pSearch->pTest)(hWnd))
        return TRUE;
    pSearch->hFound = hWnd;
    return FALSE;
}

HWND FindVisible(DWORD dwPid, bool bDialog, const WindowTest& test)
{
    WindowSearch search = {dwPid, bDialog, &test, nullptr};
    EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

HWND WaitForVisible(DWORD dwPid, bool bDialog, const WindowTest& test, DWORD dwTimeoutMs)
{
    HWND hFound = nullptr;
    guidriver::WaitUntil([&] { return (hFound = FindVisible(dwPid, bDialog, test)) != nullptr; }, dwTimeoutMs);
    return hFound;
}

// Waits while the window messages of this thread are dispatched.
void Pause(DWORD dwMs)
{
    guidriver::WaitUntil([] { return false; }, dwMs, true);
}

// A button's click as the dialog gets it.
void Press(HWND hDlg, int nID)
{
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, nID)));
}

bool IsQuestion(HWND hWnd)
{
    return guidriver::HasControl(hWnd, IDYES) && guidriver::HasControl(hWnd, IDNO);
}

bool IsLanguageDialog(HWND hWnd)
{
    return guidriver::HasControl(hWnd, IDC_COMBO_LANG) && !guidriver::HasControl(hWnd, IDC_BTN_INSTALL);
}

bool IsMainDialog(HWND hWnd)
{
    return guidriver::HasControl(hWnd, IDC_BTN_INSTALL) && guidriver::HasControl(hWnd, IDC_BTN_FINISH);
}

// The text of a message box or of the main dialog's tip, on one line.
std::wstring OneLine(std::wstring strText)
{
    for (wchar_t& ch : strText)
        if (ch == L'\r' || ch == L'\n')
            ch = L' ';
    size_t nAt;
    while ((nAt = strText.find(L"  ")) != std::wstring::npos)
        strText.erase(nAt, 1);
    return strText;
}

// The program is ended and the run given up; a picture of the whole screen shows why.
int GiveUp(const std::wstring& strFolder, const std::wstring& strWhy)
{
    if (!strFolder.empty()) {
        const std::wstring strFile = strFolder + L"\\failure-screen.png";
        if (guidriver::SaveScreenshot(strFile.c_str()))
            Err(L"demo-driver: the screen as it was: failure-screen.png\n");
    }
    return Fail(strWhy);
}

int RunShown(const std::vector<std::wstring>& args)
{
    if (args.size() != 2)
        return Fail(L"usage: demo-driver shown SETUP.EXE FOLDER");
    const std::wstring& strFolder = args[1];
    CShooter shooter(strFolder);
    CChildProcess setup;
    if (!setup.Start(args[0], L""))
        return 1;
    const DWORD dwPid = setup.Pid();

    // The question about the same version and the language dialog come only when asked for.
    HWND hWnd = WaitForVisible(dwPid, true, [](HWND) { return true; }, kWindowMs);
    if (hWnd && IsQuestion(hWnd)) {
        shooter.Shoot(hWnd, L"install-same-version",
                      L"\"" + OneLine(guidriver::GetControlText(hWnd, 0xFFFF)) + L"\" - OK (the Yes button)");
        Press(hWnd, IDYES);
        guidriver::WaitForWindowGone(hWnd, kWindowMs);
        hWnd = WaitForVisible(dwPid, true, [](HWND) { return true; }, kWindowMs);
    }
    if (hWnd && IsLanguageDialog(hWnd)) {
        HWND hSplash = WaitForVisible(dwPid, false, [](HWND) { return true; }, 2000);
        if (hSplash) {
            // Wine stacks the dialog over the splash it owns; Windows keeps an owned window above its owner.
            shooter.Shoot(hSplash, L"install-splash", L"the splash, the language dialog in front of it", 300);
            guidriver::WaitForWindowGone(hSplash, kSplashMs);
        }
        shooter.Shoot(hWnd, L"install-language",
                      L"the language dialog (" + guidriver::GetControlText(hWnd, IDC_COMBO_LANG) + L") - OK");
        Press(hWnd, IDOK);
        guidriver::WaitForWindowGone(hWnd, kWindowMs);
        hWnd = WaitForVisible(dwPid, true, IsMainDialog, kWindowMs);
    }
    if (!hWnd || !IsMainDialog(hWnd)) {
        if (setup.Wait(0))
            return Fail(L"Setup.exe ended without its main dialog, exit code " + ExitCodeText(setup.ExitCode()));
        return GiveUp(strFolder, L"no main dialog of Setup.exe within " + std::to_wstring(kWindowMs / 1000) + L" s");
    }
    HWND hMain = hWnd;
    shooter.Shoot(hMain, L"install-ready", L"Ready: \"" + OneLine(guidriver::GetControlText(hMain, IDC_STATIC_TIP)) +
                                               L"\" - Install");

    Press(hMain, IDC_BTN_INSTALL);
    auto bDone = [&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); };
    guidriver::WaitUntil([&] { return bDone() || guidriver::IsControlVisible(hMain, IDC_PROGRESS); }, kWindowMs);
    // The sample installs in about a second: the picture is taken as soon as the dialog
    // has painted (the progress bar shows just before the tip changes).
    if (!bDone())
        Pause(150);
    if (!bDone()) {
        shooter.Shoot(hMain, L"install-working", L"Working: \"" +
                                                     OneLine(guidriver::GetControlText(hMain, IDC_STATIC_TIP)) +
                                                     L"\" with the progress bar", 0);
    } else {
        Out(L"(install-working: the installation was over before a picture could be taken)\n");
    }
    if (!guidriver::WaitUntil(bDone, kWorkMs))
        return GiveUp(strFolder, L"the installation did not end within " + std::to_wstring(kWorkMs / 1000) + L" s");
    // Finish shows just before the tip gets its last text.
    Pause(kSettleMs);
    shooter.Shoot(hMain, L"install-done",
                  L"Done: \"" + OneLine(guidriver::GetControlText(hMain, IDC_STATIC_TIP)) + L"\" - Finish", 0);
    Press(hMain, IDC_BTN_FINISH);
    if (!setup.Wait(kWindowMs))
        return GiveUp(strFolder, L"Setup.exe did not end after Finish");
    Out(L"exit code " + ExitCodeText(setup.ExitCode()) + L"\n");
    return 0;
}

bool IsUninstallDialog(HWND hWnd)
{
    return guidriver::IsControlVisible(hWnd, IDC_BTN_UNINSTALL) && guidriver::IsControlEnabled(hWnd, IDC_BTN_UNINSTALL);
}

int RunUninstall(const std::vector<std::wstring>& args)
{
    if (args.size() < 2)
        return Fail(L"usage: demo-driver uninstall FOLDER|- PROGRAM [ARGS...]");
    const std::wstring strFolder = args[0] == L"-" ? L"" : args[0];
    CShooter shooter(strFolder);
    CChildProcess launcher;
    if (!launcher.Start(args[1], JoinArguments(args, 2)))
        return 1;

    // Any process's: the uninstaller shows nothing itself, its copy does.
    HWND hMain = nullptr;
    guidriver::WaitUntil(
        [&] {
            hMain = FindVisible(0, true, IsUninstallDialog);
            return hMain || (launcher.Wait(0) && launcher.ExitCode() != 0);
        },
        kWindowMs);
    if (!hMain) {
        if (launcher.Wait(0))
            return Fail(args[1] + L" ended with exit code " + ExitCodeText(launcher.ExitCode()) +
                        L" and no uninstall dialog showed");
        return GiveUp(strFolder, L"no uninstall dialog within " + std::to_wstring(kWindowMs / 1000) + L" s");
    }
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hMain, &dwPid);
    CChildProcess shower;
    std::wstring strCopy;
    const bool bCopy = dwPid != launcher.Pid();
    if (bCopy) {
        if (!shower.Attach(dwPid))
            return 1;
        strCopy = shower.ImagePath();
        if (!launcher.Wait(kWindowMs))
            return GiveUp(strFolder, args[1] + L" did not end after starting its copy");
        Out(L"Uninstall.exe: exit code " + std::to_wstring(launcher.ExitCode()) + L" once it had started its copy\n");
        Out(L"the copy " + strCopy + L" shows the dialog\n");
    }
    const CChildProcess& dialogProcess = bCopy ? shower : launcher;
    shooter.Shoot(hMain, L"uninstall-ready", L"Ready: \"" +
                                                 OneLine(guidriver::GetControlText(hMain, IDC_STATIC_TIP)) +
                                                 L"\" - Uninstall");

    Press(hMain, IDC_BTN_UNINSTALL);
    if (!guidriver::WaitUntil([&] { return guidriver::IsControlVisible(hMain, IDC_BTN_FINISH); }, kWorkMs))
        return GiveUp(strFolder, L"the uninstallation did not end within " + std::to_wstring(kWorkMs / 1000) + L" s");
    Pause(kSettleMs);
    const std::wstring strTip = OneLine(guidriver::GetControlText(hMain, IDC_STATIC_TIP));
    if (!shooter.Shoot(hMain, L"uninstall-done", L"Done: \"" + strTip + L"\" - Finish", 0) || strFolder.empty())
        Out(L"the dialog says \"" + strTip + L"\"\n");
    Press(hMain, IDC_BTN_FINISH);
    if (!dialogProcess.Wait(kWindowMs))
        return GiveUp(strFolder, L"the uninstall dialog's process did not end after Finish");
    const std::wstring strCode = L"exit code " + ExitCodeText(dialogProcess.ExitCode());
    if (strCopy.empty()) {
        Out(strCode + L"\n");
        return 0;
    }
    // The copy has a shell delete its file once it has ended.
    if (!guidriver::WaitUntil([&] { return GetFileAttributesW(strCopy.c_str()) == INVALID_FILE_ATTRIBUTES; },
                              kCopyFileMs)) {
        Out(L"the copy: " + strCode + L"\n");
        return Fail(strCopy + L" is still there " + std::to_wstring(kCopyFileMs / 1000) + L" s after the copy ended");
    }
    Out(L"the copy: " + strCode + L"; its file is gone\n");
    return 0;
}

const bool g_registered =
    CConsoleTool::Register(
        {L"shown", L"SETUP.EXE FOLDER   an installation through its windows, with pictures", &RunShown}) &&
    CConsoleTool::Register(
        {L"uninstall", L"FOLDER|- PROGRAM [ARGS...]   an uninstallation through its dialog", &RunUninstall});

}  // namespace
