// What validate-manifest.py prints for a manifest it accepted: a line for every value,
// PATH<TAB>TYPE<TAB>VALUE, with backslash, newline, carriage return and tab escaped.
#pragma once

#include <map>
#include <string>

struct ManifestValue {
    std::string strType;  // the YAML loader's: str, int, float, bool, NoneType
    std::string strValue;
};

inline std::string UnescapeManifestValue(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '\\' || i + 1 == strText.size()) {
            strOut += strText[i];
            continue;
        }
        char c = strText[++i];
        strOut += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return strOut;
}

// The values by path.
inline std::map<std::string, ManifestValue> ParseManifestValues(const std::string& strText)
{
    std::map<std::string, ManifestValue> values;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nStart, nEnd - nStart);
        size_t nTab1 = strLine.find('\t'), nTab2 = strLine.find('\t', nTab1 + 1);
        if (nTab1 != std::string::npos && nTab2 != std::string::npos)
            values[strLine.substr(0, nTab1)] = {strLine.substr(nTab1 + 1, nTab2 - nTab1 - 1),
                                                UnescapeManifestValue(strLine.substr(nTab2 + 1))};
        nStart = nEnd + 1;
    }
    return values;
}
