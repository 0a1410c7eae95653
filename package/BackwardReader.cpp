/*
 * Gives forward reads over a file of at most 0x7FFFFFFF bytes, served from a 64 KiB window. On a
 * miss the window is placed to end where the read ends, so callers that step backwards keep
 * hitting it. Open creates and owns its handle; Attach borrows the caller's handle; both finish in
 * Start, which records the size and allocates the window. Seek only moves the position, and Read
 * clips to the size recorded at Start.
 */
#include "package/BackwardReader.h"

#include <string.h>

namespace {
const size_t WINDOW_SIZE = 64 * 1024;
// Sharing as the C runtime's fopen shares.
const DWORD READER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
}

bool CBackwardReader::Open(const wchar_t* pszPath)
{
    // Releases any handle this reader owns and resets the position and window first.
    Close();
    // Without security attributes the handle is not inherited by the programs the
    // installer starts.
    _hFile = CreateFileW(pszPath, GENERIC_READ, READER_SHARE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (_hFile == INVALID_HANDLE_VALUE)
        return false;
    _bOwnsFile = true;
    return Start();
}

bool CBackwardReader::Attach(HANDLE hFile)
{
    Close();
    if (hFile == INVALID_HANDLE_VALUE || !hFile)
        return false;
    _hFile = hFile;
    _bOwnsFile = false;
    return Start();
}

bool CBackwardReader::Start()
{
    LARGE_INTEGER size = {};
    // Positions are signed 32-bit, as in the package's records.
    if (!GetFileSizeEx(_hFile, &size) || size.QuadPart > 0x7FFFFFFF) {
        // On an attached handle Close leaves the handle open, because _bOwnsFile is false.
        Close();
        return false;
    }
    _nSize = (long)size.QuadPart;
    _window.resize(WINDOW_SIZE);
    return true;
}

void CBackwardReader::Close()
{
    if (_hFile != INVALID_HANDLE_VALUE && _bOwnsFile)
        CloseHandle(_hFile);
    _hFile = INVALID_HANDLE_VALUE;
    _bOwnsFile = false;
    _nSize = 0;
    _nPos = 0;
    _nWindowStart = 0;
    _nWindowLength = 0;
}

bool CBackwardReader::Seek(long nPos)
{
    // A position past the end is accepted; Read then returns 0.
    if (nPos < 0)
        return false;
    _nPos = nPos;
    return true;
}

// Moves the handle's own file pointer, which is shared with anyone else using an attached handle.
size_t CBackwardReader::ReadAt(long nPos, void* pvBuffer, size_t nBytes)
{
    LARGE_INTEGER position;
    position.QuadPart = nPos;
    if (!SetFilePointerEx(_hFile, position, nullptr, FILE_BEGIN))
        return 0;
    size_t nDone = 0;
    // Loops because ReadFile may return fewer bytes than asked. It stops at end of file or on
    // error and returns the short count.
    while (nDone < nBytes) {
        DWORD dwRead = 0;
        if (!ReadFile(_hFile, static_cast<char*>(pvBuffer) + nDone, (DWORD)(nBytes - nDone), &dwRead, nullptr) ||
            dwRead == 0)
            break;
        nDone += dwRead;
    }
    return nDone;
}

size_t CBackwardReader::Read(void* pvBuffer, size_t nBytes)
{
    if (_hFile == INVALID_HANDLE_VALUE || _nPos >= _nSize)
        return 0;
    // For example, a size of 100, a position of 90 and a request of 20 read 10 bytes.
    if ((size_t)(_nSize - _nPos) < nBytes)
        nBytes = (size_t)(_nSize - _nPos);
    if (nBytes > WINDOW_SIZE) {
        // Larger than the window: straight from the file.
        size_t nRead = ReadAt(_nPos, pvBuffer, nBytes);
        _nPos += (long)nRead;
        return nRead;
    }
    bool bInWindow = _nPos >= _nWindowStart && (size_t)(_nPos - _nWindowStart) + nBytes <= _nWindowLength;
    if (!bInWindow) {
        // The reader walks backwards, so the window ends just past this read.
        long nEnd = _nPos + (long)nBytes;
        // For example, a position of 100000 and 4096 bytes give an end of 104096 and a window
        // starting at 38560.
        long nStart = nEnd > (long)WINDOW_SIZE ? nEnd - (long)WINDOW_SIZE : 0;
        _nWindowStart = nStart;
        // A full 64 KiB is asked for. Near the end of the file ReadAt stops early, and
        // _nWindowLength holds what actually came back.
        _nWindowLength = ReadAt(nStart, _window.data(), WINDOW_SIZE);
        // A file that shrank since Start can leave the position outside what was read, in which
        // case nothing is returned.
        if (_nPos < _nWindowStart || (size_t)(_nPos - _nWindowStart) >= _nWindowLength)
            return 0;
        size_t nAvailable = _nWindowLength - (size_t)(_nPos - _nWindowStart);
        if (nBytes > nAvailable)
            nBytes = nAvailable;
    }
    memcpy(pvBuffer, _window.data() + (_nPos - _nWindowStart), nBytes);
    _nPos += (long)nBytes;
    return nBytes;
}
