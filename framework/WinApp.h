// The application object: one static instance per program. The entry point
// (AppMain.cpp) calls InitInstance and then ExitInstance; there is no message
// loop of the application's own after them.
#pragma once

#include <windows.h>

#include "framework/AfxString.h"

class CWnd;

class CWinApp {
public:
    // pszAppName null: the executable's base name becomes the application title.
    explicit CWinApp(const wchar_t* pszAppName = nullptr);
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return _nExitCode; }

    // Filled by the entry point before InitInstance.
    void SetStartup(HINSTANCE hInstance, const wchar_t* pszCmdLine);

    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_lpCmdLine = L"";  // the arguments after the program name
    const wchar_t* m_pszAppName = L"";
    CWnd* m_pMainWnd = nullptr;

protected:
    int _nExitCode = 0;

private:
    CStringW _strAppName;
    CStringW _strCmdLine;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
const wchar_t* AfxGetAppName();

// Message box captioned with the application title, without an owner window:
// start-up shows its boxes before the main dialog exists or after it is gone.
int AfxMessageBox(const wchar_t* pszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// Runs the application object: what wWinMain does. Returns the process exit code.
int AfxWinMain(HINSTANCE hInstance, const wchar_t* pszCmdLine);
