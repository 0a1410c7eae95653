#include "ui/ProgramTexts.h"

#include "config/UIConfig.h"
#include "package/PackageParser.h"

namespace {
// Columns: Simplified Chinese, Traditional Chinese, English.
const wchar_t* const kTexts[TextCount][3] = {
    {L"关于 Vantor(&A)...", L"關於 Vantor(&A)...", L"&About Vantor..."},
    {L"关于 Vantor", L"關於 Vantor", L"About Vantor"},
    {L"Vantor，1.0 版", L"Vantor，1.0 版", L"Vantor, version 1.0"},
    {L"安装程序", L"安裝程式", L"Installation"},
    {L"确定", L"確定", L"OK"},
    {L"释放资源失败!!!", L"釋放資源失敗!!!", L"Failed to unpack the installation package."},
    {L"抱歉，程序发生异常！", L"抱歉，程式發生異常！", L"Sorry, exception caught!"},
};
}  // namespace

int32_t GetLanguageInForce()
{
    if (GetUIConfig()->IsLoaded()) {
        // The parser records the language of the file it loaded, and reports none
        // for Simplified Chinese (id 0).
        int32_t nLanguageId = 0;
        GetPackageParser()->GetLanguage(nLanguageId);
        return nLanguageId;
    }
    int32_t nLanguageId = 1;
    GetSystemLanguageId(&nLanguageId);
    return nLanguageId;
}

const wchar_t* ProgramText(ProgramTextId nText, int32_t nLanguageId)
{
    if (nText < 0 || nText >= TextCount)
        return L"";
    int nColumn = nLanguageId == 0 ? 0 : nLanguageId == 2 ? 1 : 2;
    return kTexts[nText][nColumn];
}
