/* A stand-in for a system DLL, copied beside a program under the DLL's name: when any
   process loads it, it leaves "<its own path>.loaded" beside itself. No exports: Wine
   fills a missing import with a stub and goes on, so a static import loads it too. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)pReserved;
    if (dwReason == DLL_PROCESS_ATTACH) {
        wchar_t szPath[MAX_PATH + 16] = {0};
        DWORD nLength = GetModuleFileNameW(hInstance, szPath, MAX_PATH);
        if (nLength && nLength < MAX_PATH) {
            lstrcatW(szPath, L".loaded");
            HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (hFile != INVALID_HANDLE_VALUE)
                CloseHandle(hFile);
        }
    }
    return TRUE;
}
