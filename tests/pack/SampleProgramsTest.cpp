// The sample product's programs behave as the installer expects of them: versions
// to compare, a COM server to register and unregister, a tool to start and close;
// and its logo draws over the dialog as meant.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "examples/sample-product/AssistClsid.h"
#include "ui/ImageOperation.h"

namespace {

std::wstring PayloadFile(const wchar_t* pszName)
{
    std::wstring strPath = L"Z:";
    for (const char* p = VANTOR_SAMPLE_PAYLOAD "/ProgramFiles(x86)/QuillAssist/"; *p; ++p)
        strPath += *p == '/' ? L'\\' : (wchar_t)(unsigned char)*p;
    return strPath + pszName;
}

bool ClassKeyExists(std::wstring* pServer = nullptr)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ASSIST_CLSID_KEY L"\\InprocServer32", 0, KEY_READ | KEY_WOW64_32KEY,
                      &hKey) != ERROR_SUCCESS)
        return false;
    wchar_t szValue[MAX_PATH] = {0};
    DWORD dwSize = sizeof(szValue) - sizeof(wchar_t);
    RegQueryValueExW(hKey, nullptr, nullptr, nullptr, (BYTE*)szValue, &dwSize);
    RegCloseKey(hKey);
    if (pServer)
        *pServer = szValue;
    return true;
}

TEST(SamplePrograms, CarryTheProductVersion)
{
    for (const wchar_t* pszName : {L"Assist.dll", L"DataCollector.dll", L"QuillAssist.exe"}) {
        SCOPED_TRACE(std::string(pszName, pszName + wcslen(pszName)));
        std::wstring strPath = PayloadFile(pszName);
        DWORD dwHandle = 0, dwSize = GetFileVersionInfoSizeW(strPath.c_str(), &dwHandle);
        ASSERT_GT(dwSize, 0u);
        std::string buffer(dwSize, '\0');
        ASSERT_TRUE(GetFileVersionInfoW(strPath.c_str(), 0, dwSize, &buffer[0]));
        VS_FIXEDFILEINFO* pInfo = nullptr;
        UINT uLength = 0;
        ASSERT_TRUE(VerQueryValueW(&buffer[0], L"\\", (void**)&pInfo, &uLength));
        EXPECT_EQ(0x00010000u, pInfo->dwFileVersionMS);
        EXPECT_EQ(0x00000001u, pInfo->dwFileVersionLS);
    }
}

TEST(SamplePrograms, AssistRegistersAndUnregistersItsClass)
{
    std::wstring strPath = PayloadFile(L"Assist.dll");
    HMODULE hAssist = LoadLibraryW(strPath.c_str());
    ASSERT_NE(nullptr, hAssist) << GetLastError();
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry pfnRegister = (Entry)(void*)GetProcAddress(hAssist, "DllRegisterServer");
    Entry pfnUnregister = (Entry)(void*)GetProcAddress(hAssist, "DllUnregisterServer");
    ASSERT_TRUE(pfnRegister && pfnUnregister);

    ASSERT_EQ(S_OK, pfnRegister());
    std::wstring strServer;
    EXPECT_TRUE(ClassKeyExists(&strServer));
    EXPECT_EQ(0, lstrcmpiW(strPath.c_str(), strServer.c_str()));
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    IUnknown* pObject = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_QuillAssistObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     (void**)&pObject));
    if (pObject)
        pObject->Release();
    CoUninitialize();

    EXPECT_EQ(S_OK, pfnUnregister());
    EXPECT_FALSE(ClassKeyExists());
    EXPECT_EQ(S_OK, pfnUnregister()) << "removing what is gone succeeds";
    FreeLibrary(hAssist);
}

// What the installer does with the tool: start it hidden with "/RunMode AutoRun",
// later find its window and ask it to close.
TEST(SamplePrograms, ToolStartsInAutoRunModeAndClosesOnRequest)
{
    std::wstring strCommand = L"\"" + PayloadFile(L"QuillAssist.exe") + L"\" /RunMode AutoRun";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    WaitForInputIdle(pi.hProcess, 10000);
    // By class: the process may own other top-level windows (an input method's).
    HWND hWnd = nullptr;
    for (int i = 0; i < 100 && !hWnd; ++i) {
        HWND h = FindWindowW(L"QuillAssistMainWindow", nullptr);
        DWORD dwPid = 0;
        if (h && GetWindowThreadProcessId(h, &dwPid) && dwPid == pi.dwProcessId)
            hWnd = h;
        else
            Sleep(100);
    }
    ASSERT_NE(nullptr, hWnd) << "the tool has a top-level window the installer can find";
    EXPECT_FALSE(IsWindowVisible(hWnd)) << "auto-run mode keeps the window hidden";
    PostMessageW(hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 10000));
    DWORD dwExit = 1;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    EXPECT_EQ(0u, dwExit);
    if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The logo was drawn without an alpha channel, so its rounded corners, cut out of the
// picture, came out as opaque black on the dialog.
TEST(SamplePrograms, LogoCornersShowTheDialogBehindThem)
{
    const int nWidth = 441, nHeight = 110;  // the logo's size, which the dialog's frame fits
    const COLORREF clrBackground = RGB(255, 255, 255);
    HDC hScreen = GetDC(nullptr);
    HDC hDC = CreateCompatibleDC(hScreen);
    HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, nWidth, nHeight);
    ReleaseDC(nullptr, hScreen);
    ASSERT_NE(nullptr, hBitmap);
    HGDIOBJ hOld = SelectObject(hDC, hBitmap);
    RECT rc = {0, 0, nWidth, nHeight};
    HBRUSH hBackground = CreateSolidBrush(clrBackground);
    FillRect(hDC, &rc, hBackground);
    DeleteObject(hBackground);

    EXPECT_TRUE(CImageOperation().DrawImage(hDC, rc, PayloadFile(L"Res\\Logo.png").c_str()));
    for (int x : {0, nWidth - 1})
        for (int y : {0, nHeight - 1})
            EXPECT_EQ(clrBackground, GetPixel(hDC, x, y)) << "corner (" << x << ", " << y << ")";
    EXPECT_NE(clrBackground, GetPixel(hDC, nWidth - 12, 20)) << "the logo's own background";

    SelectObject(hDC, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hDC);
}

}  // namespace
