// What the dialog tests share: the Setup.exe variants the build made, the language
// each run expects, and the driver.
#pragma once

#include <windows.h>
#include <stdlib.h>

#include <string>

#include "config/UIConfig.h"
#include "tests/common/TestFiles.h"
#include "tests/dialogs/SetupDriver.h"

#ifndef VANTOR_DIALOGS_DIR
#error "the build names the folder of the dialog tests' Setup.exe programs"
#endif

namespace dialogs {

// The LanguageId of each entry of the language dialog's list.
const int32_t kLanguageAtPosition[3] = {0, 1, 2};

// The Setup.exe of a variant: "shown" (language dialog and splash), "quiet" (neither),
// "url" (opens the product page after installing), "big" (120 files of 512 KiB).
inline std::wstring SetupOf(const wchar_t* pszVariant)
{
    return HostPath(VANTOR_DIALOGS_DIR) + L"\\" + pszVariant + L"\\Setup.exe";
}

// The language this run's system language gives (the build says which it must be).
inline int32_t ExpectedLanguage()
{
    char szExpected[8] = {0};
    if (GetEnvironmentVariableA("VANTOR_EXPECT_LANGUAGE", szExpected, sizeof(szExpected)))
        return atoi(szExpected);
    int32_t nLanguage = 1;
    GetSystemLanguageId(&nLanguage);
    return nLanguage == 0 || nLanguage == 2 ? nLanguage : 1;
}

}  // namespace dialogs
