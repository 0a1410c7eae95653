// The COM class that Assist.dll serves, and where its registration lives.
#pragma once

#include <windows.h>

// {6C2E5B1A-3F47-4D8E-9A21-5B7C0E4D9F13}
static const CLSID CLSID_QuillAssistObject = {
    0x6c2e5b1a, 0x3f47, 0x4d8e, {0x9a, 0x21, 0x5b, 0x7c, 0x0e, 0x4d, 0x9f, 0x13}};
#define ASSIST_CLSID_TEXT L"{6C2E5B1A-3F47-4D8E-9A21-5B7C0E4D9F13}"
// Under HKEY_LOCAL_MACHINE (HKEY_CLASSES_ROOT for all users); 32-bit view on 64-bit Windows.
#define ASSIST_CLSID_KEY L"SOFTWARE\\Classes\\CLSID\\" ASSIST_CLSID_TEXT
