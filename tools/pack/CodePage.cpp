/*
 * Maps Windows code page numbers to iconv converter names and converts text between UTF-8 and
 * those code pages. CodePageName is the single table. Both public converters look a name up there,
 * refuse unknown numbers, and pass the text to Convert, which drives iconv in 1 KB output chunks.
 */
#include "tools/pack/CodePage.h"

#include <errno.h>
#include <iconv.h>

namespace {
// Output collects in a 1024-byte buffer; E2BIG only means that buffer is full, so its bytes are
// appended and the loop goes on. Any other iconv error ends with false, and strOut keeps only what
// was converted so far.
bool Convert(const std::string& strIn, const std::string& strFrom, const std::string& strTo, std::string& strOut,
             std::string& strError)
{
    iconv_t cd = iconv_open(strTo.c_str(), strFrom.c_str());
    if (cd == (iconv_t)-1) {
        strError = "no conversion from " + strFrom + " to " + strTo;
        return false;
    }
    strOut.clear();
    // iconv takes a non-const char** for its input, so the const string is copied.
    std::string in = strIn;
    // With empty input the loop never runs, and the result is an empty strOut and success.
    char* pIn = in.empty() ? nullptr : &in[0];
    size_t nIn = in.size();
    char buffer[1024];
    bool ok = true;
    while (nIn > 0) {
        char* pOut = buffer;
        size_t nOut = sizeof(buffer);
        size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
        // Bytes converted before an error are appended before the error is examined.
        strOut.append(buffer, pOut - buffer);
        if (r == (size_t)-1 && errno != E2BIG) {
            strError = "'" + strIn + "' has no form in " + strTo;
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}
}  // namespace

// For example, 65001 gives "UTF-8", 1252 gives "CP1252", 874 gives "CP874", and 0 or 1259 give an
// empty string.
std::string CodePageName(unsigned int nCodePage)
{
    switch (nCodePage) {
    case 65001: return "UTF-8";
    case 936: return "GBK";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 932: return "SHIFT_JIS";
    case 949: return "CP949";
    default: break;
    }
    if ((nCodePage >= 1250 && nCodePage <= 1258) || nCodePage == 437 || nCodePage == 850 || nCodePage == 866 ||
        nCodePage == 874)
        return "CP" + std::to_string(nCodePage);
    return std::string();
}

bool Utf8ToCodePage(const std::string& strUtf8, unsigned int nCodePage, std::string& strOut, std::string& strError)
{
    std::string strName = CodePageName(nCodePage);
    if (strName.empty()) {
        strError = "unknown code page " + std::to_string(nCodePage);
        return false;
    }
    return Convert(strUtf8, "UTF-8", strName, strOut, strError);
}

bool CodePageToUtf8(const std::string& strText, unsigned int nCodePage, std::string& strOut, std::string& strError)
{
    std::string strName = CodePageName(nCodePage);
    if (strName.empty()) {
        strError = "unknown code page " + std::to_string(nCodePage);
        return false;
    }
    return Convert(strText, strName, "UTF-8", strOut, strError);
}
