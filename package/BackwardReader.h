// Random reads of a package file, served from a window of the file kept in memory.
// The file list is read backwards a few bytes at a time; going to the file for every
// field made loading a list of 100,000 entries take seconds.
#pragma once

#include <windows.h>
#include <stddef.h>

#include <vector>

class CBackwardReader {
public:
    CBackwardReader() = default;
    ~CBackwardReader() { Close(); }

    // Opens the file by name; Close closes it.
    bool Open(const wchar_t* pszPath);
    // Reads through a handle that stays the caller's: Close leaves it open.
    bool Attach(HANDLE hFile);
    void Close();

    long Size() const { return _nSize; }
    long Tell() const { return _nPos; }
    // Like fseek: a position past the end is allowed, one before the start is not.
    bool Seek(long nPos);
    bool SeekBack(long nBytes) { return Seek(_nPos - nBytes); }
    // Like fread: the bytes up to the end of the file; the position moves past them.
    size_t Read(void* pvBuffer, size_t nBytes);

private:
    CBackwardReader(const CBackwardReader&) = delete;
    CBackwardReader& operator=(const CBackwardReader&) = delete;

    bool Start();
    // Up to nBytes from nPos of the file; the number read.
    size_t ReadAt(long nPos, void* pvBuffer, size_t nBytes);

    HANDLE _hFile = INVALID_HANDLE_VALUE;
    bool _bOwnsFile = false;
    long _nSize = 0;
    long _nPos = 0;
    std::vector<unsigned char> _window;
    long _nWindowStart = 0;
    size_t _nWindowLength = 0;
};
