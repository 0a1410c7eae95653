/*
 * Reads and writes whole host files in binary mode through stdio, with a one-line reason in
 * strError on failure.
 */
#include "tools/pack/HostFile.h"

#include <stdio.h>

// Reads in 64 KB chunks until fread returns 0; ferror tells a read error apart from end of file.
bool ReadWholeFile(const std::string& strPath, std::string& strData, std::string& strError)
{
    FILE* pFile = fopen(strPath.c_str(), "rb");
    if (!pFile) {
        strError = "cannot open '" + strPath + "'";
        return false;
    }
    strData.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        strData.append(buffer, n);
    bool bOk = !ferror(pFile);
    fclose(pFile);
    if (!bOk)
        strError = "cannot read '" + strPath + "'";
    return bOk;
}

bool WriteWholeFile(const std::string& strPath, const std::string& strData, std::string& strError)
{
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (!pFile) {
        strError = "cannot create '" + strPath + "'";
        return false;
    }
    bool bOk = fwrite(strData.data(), 1, strData.size(), pFile) == strData.size();
    // A failed fclose also counts, since buffered bytes may only be flushed at close.
    bOk = fclose(pFile) == 0 && bOk;
    if (!bOk) {
        strError = "cannot write '" + strPath + "'";
        remove(strPath.c_str());
    }
    return bOk;
}
