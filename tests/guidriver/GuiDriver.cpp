/*
 * Drives windows of this or another process through Win32 messages for tests. Top-level windows
 * are found by enumerating them and filtering on process, class and caption, and controls are
 * looked up by ID inside a dialog. Every wait is built on the WaitUntil poll loop, which can pump
 * the caller's own messages so windows owned by the test thread keep responding. Input is posted
 * rather than sent, so the caller never blocks on what the target does in response, and text is
 * read with timed sends so a hung window cannot stall a test.
 */
#include "tests/guidriver/GuiDriver.h"

#include <vector>

namespace guidriver {
namespace {
const DWORD kPollMs = 10;
const UINT kSendTimeoutMs = 2000;

// State handed to FindProc through the LPARAM; hFound stays null unless some window passes every
// filter.
struct FindData {
    const wchar_t* pszClass;
    const wchar_t* pszCaption;
    DWORD dwProcessId;
    HWND hFound;
};

bool Matches(const wchar_t* pszWant, const std::wstring& strHave)
{
    return !pszWant || !*pszWant || strHave == pszWant;
}

BOOL CALLBACK FindProc(HWND hWnd, LPARAM lParam)
{
    FindData* pData = reinterpret_cast<FindData*>(lParam);
    // The process check comes before the class and text reads, so windows of other processes are
    // never asked for their text.
    if (pData->dwProcessId) {
        DWORD dwPid = 0;
        GetWindowThreadProcessId(hWnd, &dwPid);
        if (dwPid != pData->dwProcessId)
            return TRUE;
    }
    wchar_t szClass[256] = {0};
    GetClassNameW(hWnd, szClass, 256);
    if (!Matches(pData->pszClass, szClass))
        return TRUE;
    // Uses GetText's timed send; a hung window reads as empty, fails a non-empty caption and is
    // skipped instead of blocking the enumeration.
    if (pData->pszCaption && *pData->pszCaption && GetText(hWnd) != pData->pszCaption)
        return TRUE;
    pData->hFound = hWnd;
    // Returning FALSE stops EnumWindows at the first match, so of several matching windows only
    // the first enumerated is reported.
    return FALSE;
}
BOOL CALLBACK CancelDialogProc(HWND hWnd, LPARAM lParam)
{
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    wchar_t szClass[16] = {0};
    GetClassNameW(hWnd, szClass, 16);
    // #32770 is the system dialog class; IDCANCEL acts like pressing Cancel, and returning TRUE
    // keeps enumerating so every such dialog of the process receives it.
    if (dwPid == (DWORD)lParam && IsWindowVisible(hWnd) && lstrcmpW(szClass, L"#32770") == 0)
        PostMessageW(hWnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

}  // namespace

HWND FindTopWindow(const wchar_t* pszClass, const wchar_t* pszCaption, DWORD dwProcessId)
{
    FindData data = {pszClass, pszCaption, dwProcessId, nullptr};
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&data));
    return data.hFound;
}

HWND WaitForTopWindow(const wchar_t* pszClass, const wchar_t* pszCaption, DWORD dwTimeoutMs, DWORD dwProcessId)
{
    HWND hFound = nullptr;
    // The lambda stores each lookup into hFound, so the last result is returned, which is null
    // after a timeout.
    WaitUntil([&] { return (hFound = FindTopWindow(pszClass, pszCaption, dwProcessId)) != nullptr; }, dwTimeoutMs);
    return hFound;
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool WaitUntil(const std::function<bool()>& fnCondition, DWORD dwTimeoutMs, bool bPump)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        if (bPump)
            PumpMessages();
        // The condition is tested before the timeout, so even a zero timeout evaluates it once.
        if (fnCondition())
            return true;
        // Unsigned subtraction keeps the elapsed time correct across the GetTickCount wraparound.
        if (GetTickCount() - dwStart >= dwTimeoutMs)
            return false;
        // While pumping, the wait returns as soon as input reaches the queue instead of sleeping
        // out the whole interval.
        if (bPump)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
        else
            Sleep(kPollMs);
    }
}

bool WaitForWindowGone(HWND hWnd, DWORD dwTimeoutMs, bool bPump)
{
    return WaitUntil([&] { return !IsWindow(hWnd); }, dwTimeoutMs, bPump);
}

std::wstring GetText(HWND hWnd)
{
    // WM_GETTEXT with a limit on the wait: a hung window must not hang the test. The
    // text may change between the two messages (a worker thread sets it): a read that
    // filled the whole buffer is repeated with the new length, or it would come back cut.
    std::wstring strText;
    for (int nTry = 0; nTry < 5; ++nTry) {
        DWORD_PTR nLength = 0;
        if (!SendMessageTimeoutW(hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &nLength))
            return std::wstring();
        // Two spare slots: with nLength 10 the buffer holds 12, so WM_GETTEXT can copy up to 11
        // characters; copying 11 shows the text grew past 10 and the loop reads again, for at most
        // five tries.
        std::vector<wchar_t> buf(nLength + 2);
        DWORD_PTR nCopied = 0;
        if (!SendMessageTimeoutW(hWnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                                 SMTO_ABORTIFHUNG, kSendTimeoutMs, &nCopied))
            return std::wstring();
        strText.assign(buf.data(), nCopied);
        if (nCopied <= nLength)
            break;
    }
    return strText;
}

std::wstring GetControlText(HWND hDlg, int nID)
{
    HWND hControl = GetDlgItem(hDlg, nID);
    return hControl ? GetText(hControl) : std::wstring();
}

std::wstring WaitForControlText(HWND hDlg, int nID, const std::wstring& strExpected, DWORD dwTimeoutMs)
{
    std::wstring strText;
    WaitUntil(
        [&] {
            strText = GetControlText(hDlg, nID);
            return strText == strExpected;
        },
        dwTimeoutMs);
    return strText;
}

bool HasControl(HWND hDlg, int nID)
{
    return GetDlgItem(hDlg, nID) != nullptr;
}

bool IsControlVisible(HWND hDlg, int nID)
{
    HWND hControl = GetDlgItem(hDlg, nID);
    // Reads the control's own WS_VISIBLE bit, so it is true even while the parent dialog is still
    // hidden.
    return hControl && (GetWindowLongW(hControl, GWL_STYLE) & WS_VISIBLE);
}

bool IsControlEnabled(HWND hDlg, int nID)
{
    HWND hControl = GetDlgItem(hDlg, nID);
    return hControl && IsWindowEnabled(hControl);
}

bool PressButton(HWND hDlg, int nID)
{
    HWND hButton = GetDlgItem(hDlg, nID);
    // Posting returns at once, so a click handler that opens a modal dialog does not block the
    // test.
    return hButton && PostMessageW(hButton, BM_CLICK, 0, 0);
}

bool PostKey(HWND hWnd, UINT vk)
{
    UINT uScan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    // Bit 0 is a repeat count of 1 and bits 16 to 23 hold the scan code; VK_RETURN with scan code
    // 0x1C gives 0x001C0001.
    LPARAM lDown = 1 | (static_cast<LPARAM>(uScan) << 16);
    // Bit 30 (key was down) and bit 31 (key being released) mark the release message.
    LPARAM lUp = lDown | (1u << 30) | (1u << 31);
    return PostMessageW(hWnd, WM_KEYDOWN, vk, lDown) && PostMessageW(hWnd, WM_KEYUP, vk, lUp);
}

bool PostClick(HWND hWnd, int x, int y)
{
    // x goes in the low word and y in the high word, each cut to 16 bits.
    LPARAM lPoint = MAKELPARAM(x, y);
    return PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, lPoint) && PostMessageW(hWnd, WM_LBUTTONUP, 0, lPoint);
}

bool CloseWindow(HWND hWnd)
{
    return PostMessageW(hWnd, WM_CLOSE, 0, 0);
}

void CancelDialogsOf(DWORD dwPid)
{
    EnumWindows(CancelDialogProc, static_cast<LPARAM>(dwPid));
}

}  // namespace guidriver
