// The installed uninstaller (package/UninstallerImage.h) carries no product files, so
// it cannot install: started under another name without /UNINSTALL, where any other
// Setup.exe would install, it says what it is and ends with the failure code.
#pragma once

#include <stdint.h>

// The fixed text in the system language (as the administrator texts: no language
// file is loaded yet): 0 Simplified Chinese, 2 Traditional Chinese, others English.
const wchar_t* UninstallerRefusalText(int32_t nLanguageId);

// Traces the refusal and, unless silent, shows the text in a message box.
void RefuseToInstall(int32_t nLanguageId, int32_t bSilent);
