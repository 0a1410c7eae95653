/*
 * Picks the refusal text by language id and reports the refusal: always to the trace, and in a
 * message box only when the run is not silent.
 */
#include "app/UninstallerRefusal.h"

#include "framework/WinApp.h"
#include "log/OvLog.h"

const wchar_t* UninstallerRefusalText(int32_t nLanguageId)
{
    if (nLanguageId == 0)
        return L"这是已安装产品的卸载程序，不能用于安装。";
    if (nLanguageId == 2)
        return L"這是已安裝產品的卸載程式，不能用於安裝。";
    return L"This is the uninstaller of an installed product; it cannot install.";
}

void RefuseToInstall(int32_t nLanguageId, int32_t bSilent)
{
    OVLOG(OV_LOG_ERROR, "CVantorApp::InitInstance()->This is an uninstaller; it does not install.");
    if (!bSilent)
        AfxMessageBox(UninstallerRefusalText(nLanguageId), MB_OK | MB_ICONERROR);
}
