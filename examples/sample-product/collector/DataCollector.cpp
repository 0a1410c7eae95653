// DataCollector.dll: a plain library of the sample product. The managed tool asks
// it how many samples its configuration names; the installer only deploys it and
// compares its version.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl CollectorVersion()
{
    return 0x01000001;
}

// Counts the non-empty lines of a text file; -1 when it cannot be read.
extern "C" __declspec(dllexport) int __cdecl CollectorCountEntries(const wchar_t* pszPath)
{
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return -1;
    int nEntries = 0;
    bool bInLine = false;
    char buffer[4096];
    DWORD dwRead = 0;
    while (ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) {
        for (DWORD i = 0; i < dwRead; ++i) {
            if (buffer[i] == '\n' || buffer[i] == '\r') {
                bInLine = false;
            } else if (!bInLine) {
                bInLine = true;
                ++nEntries;
            }
        }
    }
    CloseHandle(hFile);
    return nEntries;
}
