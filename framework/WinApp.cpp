/*
 * Keeps the single application object in a file-level pointer that the constructor sets and the
 * destructor clears only while it still points at this object; the Afx accessors read it and fall
 * back to the module handle or an empty title when there is none.
 */
#include "framework/WinApp.h"

namespace {
CWinApp* g_pApp = nullptr;

CStringW ModuleBaseName()
{
    wchar_t szPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    CStringW strName(szPath);
    int iSlash = strName.ReverseFind(L'\\');
    if (iSlash >= 0)
        strName = strName.Mid(iSlash + 1);
    int iDot = strName.ReverseFind(L'.');
    // iDot > 0 keeps a name that only begins with a dot; for example "tool.exe" becomes "tool".
    if (iDot > 0)
        strName = strName.Left(iDot);
    return strName;
}
}  // namespace

CWinApp::CWinApp(const wchar_t* pszAppName)
{
    g_pApp = this;
    _strAppName = pszAppName ? CStringW(pszAppName) : ModuleBaseName();
    m_pszAppName = _strAppName;
    m_hInstance = GetModuleHandleW(nullptr);
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CWinApp::SetStartup(HINSTANCE hInstance, const wchar_t* pszCmdLine)
{
    m_hInstance = hInstance;
    _strCmdLine = pszCmdLine;
    m_lpCmdLine = _strCmdLine;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_pApp ? g_pApp->m_hInstance : GetModuleHandleW(nullptr);
}

const wchar_t* AfxGetAppName()
{
    return g_pApp ? g_pApp->m_pszAppName : L"";
}

int AfxWinMain(HINSTANCE hInstance, const wchar_t* pszCmdLine)
{
    CWinApp* pApp = AfxGetApp();
    // Without an application object the exit code is -1.
    if (!pApp)
        return -1;
    pApp->SetStartup(hInstance, pszCmdLine ? pszCmdLine : L"");
    pApp->InitInstance();
    return pApp->ExitInstance();
}

int AfxMessageBox(const wchar_t* pszText, UINT nType, UINT)
{
    // Start-up shows its boxes before any window exists, so they have no owner.
    return MessageBoxW(nullptr, pszText, AfxGetAppName(), nType);
}
