// Test seam of the file deployment: the registration call that DeployFile makes, so
// that tests decide whether regsvr32 "could be started" without running it.
#pragma once

#include <stdint.h>

typedef int32_t (*PFN_REGISTER_FILE)(const wchar_t* pszPath, bool is64Bit, int32_t nRegister);

// Null returns to RegisterFile.
void SetRegisterFileOverride(PFN_REGISTER_FILE pfnRegisterFile);
