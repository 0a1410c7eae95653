// Files of the Windows crypto tests: the build's fixtures (host paths, reached
// through Wine's Z: drive) and whole-file reads and writes.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/TestFiles.h"

inline std::wstring Fixture(const wchar_t* pszRelative)
{
    return HostPath(VANTOR_CRYPTO_FIXTURES) + L"\\" + pszRelative;
}
