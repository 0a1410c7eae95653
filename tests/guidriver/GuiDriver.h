// Test driver for windows of this or another process. Waits poll with a limit
// and report whether the condition came true; nothing here asserts.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace guidriver {

// A visible or hidden top-level window whose class and caption match (null or
// empty: any), of process dwProcessId (0: any process). Null when none.
HWND FindTopWindow(const wchar_t* pszClass, const wchar_t* pszCaption, DWORD dwProcessId = 0);
// FindTopWindow, polled until found or dwTimeoutMs passed.
HWND WaitForTopWindow(const wchar_t* pszClass, const wchar_t* pszCaption, DWORD dwTimeoutMs,
                      DWORD dwProcessId = 0);
// Polls fnCondition every few milliseconds; true as soon as it holds.
// bPump also dispatches the calling thread's messages while waiting.
bool WaitUntil(const std::function<bool()>& fnCondition, DWORD dwTimeoutMs, bool bPump = false);
// True when hWnd no longer exists within the time.
bool WaitForWindowGone(HWND hWnd, DWORD dwTimeoutMs, bool bPump = false);
// Dispatches the calling thread's pending messages.
void PumpMessages();

// Text of a window (works across processes).
std::wstring GetText(HWND hWnd);
// Text of control nID of hDlg; empty when there is no such control.
std::wstring GetControlText(HWND hDlg, int nID);
// The control's text once it reads strExpected, else the last text read after
// dwTimeoutMs. The dialog's worker shows the Finish button a moment before it sets the
// result text, so a result read at the first sight of Finish can still be the old one.
std::wstring WaitForControlText(HWND hDlg, int nID, const std::wstring& strExpected, DWORD dwTimeoutMs);
bool HasControl(HWND hDlg, int nID);
bool IsControlVisible(HWND hDlg, int nID);
bool IsControlEnabled(HWND hDlg, int nID);

// Presses button nID of hDlg as a click would (BM_CLICK, posted).
bool PressButton(HWND hDlg, int nID);
// Posts a key press and release of virtual key vk to hWnd.
bool PostKey(HWND hWnd, UINT vk);
// Posts a left-button press and release at client point (x, y) of hWnd.
bool PostClick(HWND hWnd, int x, int y);
// Posts WM_CLOSE.
bool CloseWindow(HWND hWnd);
// Posts Cancel to every visible dialog process dwPid shows.
void CancelDialogsOf(DWORD dwPid);

// Saves the whole screen as a PNG file; false on failure.
bool SaveScreenshot(const wchar_t* pszPngPath);
// Writes RGB (or, with bAlpha, RGBA) pixels, top row first, as a PNG file.
bool WritePngImage(const wchar_t* pszPath, int nWidth, int nHeight, const uint8_t* pPixels, bool bAlpha);
// Saves the part of the screen that hWnd covers.
bool SaveWindowShot(HWND hWnd, const wchar_t* pszPngPath);

}  // namespace guidriver
