/* Imports version.dll statically, as the installer once did: the control case that
   shows a planted DLL of an imported name is loaded before the program runs. */
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    DWORD dwHandle = 0;
    /* Never called: the import alone is what counts. */
    if (argc > 100)
        return (int)GetFileVersionInfoSizeW(argv[0], &dwHandle);
    return 0;
}
