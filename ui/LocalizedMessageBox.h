// The system message box with the installer's own button texts: Yes and OK read
// "IDS_OK", No and Cancel read "IDS_CANCEL" of the language file. The result is
// the one of the requested style (IDYES for the first button of a Yes/No box).
#pragma once

#include <windows.h>
#include <stdint.h>

int LocalizedMessageBox(HWND hWndOwner, const wchar_t* pszText, const wchar_t* pszCaption, UINT uType);

// The hook LocalizedMessageBox installs on its own thread: relabels the first
// window activated after it (the box) and removes itself.
LRESULT CALLBACK LocalizedMessageBoxHook(int nCode, WPARAM wParam, LPARAM lParam);

// Where the button texts come from: the loaded language file (GetUIConfig) unless
// another source is set. Returns the previous source; null restores the default.
typedef bool (*PFN_UI_STRING_SOURCE)(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t& nCapacity);
PFN_UI_STRING_SOURCE SetLocalizedMessageBoxStringSource(PFN_UI_STRING_SOURCE pfnSource);
