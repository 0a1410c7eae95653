// Identifiers of the installer's resources: the dialogs here in ui/ and the icon. The
// resource scripts of app/res build them into Setup.exe.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDR_MAINFRAME 128  // the executable's icon

#define IDD_ABOUTBOX 100
#define IDD_VANTOR_DIALOG 102
#define IDD_SELECT_LANG 133

// Main dialog (102).
#define IDC_BTN_INSTALL 1001
#define IDC_BTN_UNINSTALL 1002
#define IDC_STATIC_TIP 1003
#define IDC_STATIC_LOGO 1004
#define IDC_BTN_CANCEL 1005
#define IDC_PROGRESS 1006
#define IDC_BTN_FINISH 1007

// About box (100), and the main dialog's system-menu item that opens it.
#define IDM_ABOUTBOX 0x0010
#define IDC_ABOUT_VERSION 1010
#define IDC_ABOUT_DESCRIPTION 1011

// Language dialog (133).
#define IDC_COMBO_LANG 1006
#define IDC_STATIC_SELECT_LANG 1007
