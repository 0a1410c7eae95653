// QuillAssist.exe: the sample product's managed tool. Started normally it shows a
// small window telling what it found of its installation; started by the installer
// with "/RunMode AutoRun" it runs in the background with its window hidden. Either
// way it ends when its window is asked to close (WM_CLOSE), which is how the
// installer stops it before replacing or removing its files.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include "examples/sample-product/AssistClsid.h"
#include "examples/sample-product/SampleVersion.h"
#include "examples/sample-product/tool/resource.h"

namespace {

const wchar_t WINDOW_CLASS[] = L"QuillAssistMainWindow";
const wchar_t LOG_NAME[] = L"QuillAssist.log";

bool IsAutoRun()
{
    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    bool bAutoRun = false;
    for (int i = 1; ppszArgs && i + 1 < nArgs; ++i) {
        if (!lstrcmpiW(ppszArgs[i], L"/RunMode") && !lstrcmpiW(ppszArgs[i + 1], L"AutoRun"))
            bAutoRun = true;
    }
    LocalFree(ppszArgs);
    return bAutoRun;
}

// The folder of this program, with a trailing backslash.
void GetProgramFolder(wchar_t* pszFolder, DWORD dwCapacity)
{
    DWORD dwLength = GetModuleFileNameW(nullptr, pszFolder, dwCapacity);
    if (dwLength == 0 || dwLength >= dwCapacity) {
        pszFolder[0] = 0;
        return;
    }
    wchar_t* pszSlash = wcsrchr(pszFolder, L'\\');
    if (pszSlash)
        pszSlash[1] = 0;
}

// One line per start in %TEMP%\QuillAssist.log, so a script can tell that the
// installer started the tool and how.
void LogStart(bool bAutoRun)
{
    wchar_t szPath[MAX_PATH];
    DWORD dwLength = GetTempPathW(MAX_PATH, szPath);
    if (dwLength == 0 || dwLength + wcslen(LOG_NAME) >= MAX_PATH)
        return;
    wcscat(szPath, LOG_NAME);
    HANDLE hFile = CreateFileW(szPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    char szLine[128];
    int nLength = snprintf(szLine, sizeof(szLine), "QuillAssist %s started, run mode: %s, pid %lu\r\n",
                           SAMPLE_VERSION_TEXT, bAutoRun ? "AutoRun" : "Normal", GetCurrentProcessId());
    DWORD dwWritten = 0;
    WriteFile(hFile, szLine, (DWORD)nLength, &dwWritten, nullptr);
    CloseHandle(hFile);
}

// What the window shows: the run mode, the COM component and the data collector.
void DescribeInstallation(bool bAutoRun, wchar_t* pszText, size_t nCapacity)
{
    IUnknown* pObject = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_QuillAssistObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  (void**)&pObject);
    if (pObject)
        pObject->Release();

    wchar_t szFolder[MAX_PATH], szPath[MAX_PATH];
    GetProgramFolder(szFolder, MAX_PATH);
    int nEntries = -1;
    swprintf(szPath, MAX_PATH, L"%lsDataCollector.dll", szFolder);
    if (HMODULE hCollector = LoadLibraryW(szPath)) {
        typedef int(__cdecl * CountEntries)(const wchar_t*);
        CountEntries pfnCount = (CountEntries)(void*)GetProcAddress(hCollector, "CollectorCountEntries");
        swprintf(szPath, MAX_PATH, L"%lsQuillConfig.bin", szFolder);
        if (pfnCount)
            nEntries = pfnCount(szPath);
        FreeLibrary(hCollector);
    }

    wchar_t szCom[64];
    if (SUCCEEDED(hr))
        swprintf(szCom, 64, L"registered");
    else
        swprintf(szCom, 64, L"not available (0x%08lX)", (unsigned long)hr);
    swprintf(pszText, nCapacity,
             L"QuillAssist %hs\r\n\r\nRun mode: %ls\r\nAssist component: %ls\r\nConfiguration entries: %d",
             SAMPLE_VERSION_TEXT, bAutoRun ? L"AutoRun" : L"Normal", szCom, nEntries);
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    switch (uMessage) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hWnd, uMessage, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nCmdShow)
{
    bool bAutoRun = IsAutoRun();
    LogStart(bAutoRun);
    HRESULT hrCom = CoInitialize(nullptr);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_QUILLASSIST));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&wc))
        return 1;
    HWND hWnd = CreateWindowExW(0, WINDOW_CLASS, L"QuillAssist", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                CW_USEDEFAULT, CW_USEDEFAULT, 420, 200, nullptr, nullptr, hInstance, nullptr);
    if (!hWnd)
        return 1;
    wchar_t szText[512];
    DescribeInstallation(bAutoRun, szText, 512);
    HWND hText = CreateWindowExW(0, L"STATIC", szText, WS_CHILD | WS_VISIBLE, 16, 16, 380, 130, hWnd, nullptr,
                                 hInstance, nullptr);
    SendMessageW(hText, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
    // In auto-run mode the tool works in the background: its window stays hidden,
    // but it is there for the installer to find and close.
    ShowWindow(hWnd, bAutoRun ? SW_HIDE : nCmdShow);
    UpdateWindow(hWnd);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    return (int)msg.wParam;
}
