// Stands in for the browser in the dialog tests: appends its command line, one line
// per start, to the file named by VANTOR_BROWSER_RECORD, and ends.
#include <windows.h>
#include <stdio.h>

int wmain()
{
    wchar_t szRecord[MAX_PATH] = {0};
    if (!GetEnvironmentVariableW(L"VANTOR_BROWSER_RECORD", szRecord, MAX_PATH))
        return 2;
    FILE* pFile = _wfopen(szRecord, L"ab");
    if (!pFile)
        return 1;
    fprintf(pFile, "%ls\n", GetCommandLineW());
    fclose(pFile);
    return 0;
}
