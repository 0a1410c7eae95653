// Helpers shared by the registry, shortcut and undeployment steps: UI texts that leave
// no partial text behind, the checks that keep the language file's relative paths and
// names inside the product, and WOW64 redirection turned on again around shell calls.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <wchar.h>

#include <string>

// GetString of the current language file into a buffer of nChars characters, with a
// capacity of its own each time. On failure the buffer holds the empty text.
bool LookupUIString(const wchar_t* pszKey, wchar_t* pszBuffer, int32_t nChars);

// A relative path from the language file that must stay below pszBase (a folder,
// trailing backslash optional): not empty, no "..", no ':', not starting with a
// separator, naming something strictly inside the base (so "." or ".\" are refused
// too), at most 259 characters once joined, and no junction or symbolic link between
// the base and it. On success strFull is the base, a backslash and the text as given.
bool IsPathBelow(const wchar_t* pszBase, const wchar_t* pszRelative, std::wstring& strFull);

// The full form of a path ("." and ".." resolved, one kind of separator) without a
// trailing backslash; empty when it cannot be resolved.
std::wstring FullPathOf(const std::wstring& strPath);

// Orders paths without regard to case, as the file system compares them.
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// One name (a file name, a registry key or value name): not empty, no "..", ':', '\' or '/'.
bool IsPlainName(const wchar_t* pszName);

// While the object lives, WOW64 file-system redirection is on even if the running
// sequence had suspended it: the shell and COM load system libraries by path, and with
// redirection off a 32-bit process would reach the 64-bit ones. The suspension is
// restored at the end, for the file steps that follow.
class CFsRedirectionOn {
public:
    CFsRedirectionOn();
    ~CFsRedirectionOn();
    CFsRedirectionOn(const CFsRedirectionOn&) = delete;
    CFsRedirectionOn& operator=(const CFsRedirectionOn&) = delete;

private:
    bool _bSuspendAgain;
};
