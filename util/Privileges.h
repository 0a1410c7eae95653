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

// Enables a privilege of the process token for the life of the object, then puts back
// the state it found: a privilege such as SeDebugPrivilege is on only around the step
// that needs it, not for the rest of the process.
class CEnabledPrivilege {
public:
    explicit CEnabledPrivilege(const wchar_t* pszPrivilege);
    ~CEnabledPrivilege();
    CEnabledPrivilege(const CEnabledPrivilege&) = delete;
    CEnabledPrivilege& operator=(const CEnabledPrivilege&) = delete;

    // Whether the privilege is enabled now (false when the token does not hold it).
    bool IsEnabled() const { return _bEnabled; }

private:
    HANDLE _hToken = nullptr;
    TOKEN_PRIVILEGES _previous = {};  // what the adjustment changed, as it was before
    bool _bEnabled = false;
};
