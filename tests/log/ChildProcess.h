// The test executable starts itself as helper processes: "<exe> --child NAME ARGS...".
// A global test environment runs the named child function before any test and ends the
// process with its result.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

typedef int (*ChildFunction)(const std::vector<std::wstring>& vecArgs);

// Registered by the test sources (static registration objects).
struct ChildRegistration {
    ChildRegistration(const wchar_t* pszName, ChildFunction pfnChild);
};

// Starts this executable as the child NAME with the arguments; the process handle, or null.
HANDLE StartChild(const wchar_t* pszName, const std::vector<std::wstring>& vecArgs);
// Waits for the child and returns its exit code (-1 on failure); closes the handle.
int WaitChild(HANDLE hProcess);

std::wstring ToWide(const std::string& str);
std::string ToNarrow(const std::wstring& str);
