#include "package/BackwardReader.h"

#include <string.h>

namespace {
const size_t WINDOW_SIZE = 64 * 1024;
}

bool CBackwardReader::Open(const wchar_t* pszPath)
{
    Close();
    // "N": not inherited by the programs the installer starts.
    _pFile = _wfopen(pszPath, L"rbN");
    if (!_pFile)
        return false;
    if (fseek(_pFile, 0, SEEK_END) != 0 || (_nSize = ftell(_pFile)) < 0) {
        Close();
        return false;
    }
    _window.resize(WINDOW_SIZE);
    return true;
}

void CBackwardReader::Close()
{
    if (_pFile)
        fclose(_pFile);
    _pFile = nullptr;
    _nSize = 0;
    _nPos = 0;
    _nWindowStart = 0;
    _nWindowLength = 0;
}

bool CBackwardReader::Seek(long nPos)
{
    if (nPos < 0)
        return false;
    _nPos = nPos;
    return true;
}

size_t CBackwardReader::Read(void* pvBuffer, size_t nBytes)
{
    if (!_pFile || _nPos >= _nSize)
        return 0;
    if ((size_t)(_nSize - _nPos) < nBytes)
        nBytes = (size_t)(_nSize - _nPos);
    if (nBytes > WINDOW_SIZE) {
        // Larger than the window: straight from the file.
        if (fseek(_pFile, _nPos, SEEK_SET) != 0)
            return 0;
        size_t nRead = fread(pvBuffer, 1, nBytes, _pFile);
        _nPos += (long)nRead;
        return nRead;
    }
    bool bInWindow = _nPos >= _nWindowStart && (size_t)(_nPos - _nWindowStart) + nBytes <= _nWindowLength;
    if (!bInWindow) {
        // The reader walks backwards, so the window ends just past this read.
        long nEnd = _nPos + (long)nBytes;
        long nStart = nEnd > (long)WINDOW_SIZE ? nEnd - (long)WINDOW_SIZE : 0;
        if (fseek(_pFile, nStart, SEEK_SET) != 0)
            return 0;
        _nWindowStart = nStart;
        _nWindowLength = fread(_window.data(), 1, WINDOW_SIZE, _pFile);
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
