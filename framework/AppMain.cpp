// Entry point of GUI programs built on CWinApp (linked only where wWinMain is wanted).
#include "framework/WinApp.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR pszCmdLine, int)
{
    return AfxWinMain(hInstance, pszCmdLine);
}
