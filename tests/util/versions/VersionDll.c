/* A library that only carries a version resource, in the shapes the tests read. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD u4Reason, LPVOID pReserved)
{
    (void)hInstance;
    (void)u4Reason;
    (void)pReserved;
    return TRUE;
}
