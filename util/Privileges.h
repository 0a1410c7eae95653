// Administrator check and token privileges.
#pragma once

#include <windows.h>

// True when the caller's security context holds the Administrators group in force
// (an unelevated member of Administrators is refused); false on any failure.
bool IsAdministrator();
// True when the system accepted enabling SeDebugPrivilege on the process token,
// even if the token does not hold it.
bool EnableDebugPrivilege();
// True only when the privilege was adjusted and reported as assigned.
bool SetPrivilege(const wchar_t* pszPrivilege, unsigned int bEnable);
