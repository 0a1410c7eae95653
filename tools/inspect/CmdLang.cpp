// vantor-inspect lang FILE
//   checks a signed language file as the installer does (name, header, signature
//   with the installer's key) and prints the plain document, converted to UTF-8
//   from the encoding its declaration names.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/SignedFile.h"
#include "tools/consoletool/ConsoleTool.h"

namespace {

// The code page of the declaration's encoding; UTF-8 when there is none; 0 when unknown.
UINT DeclaredCodePage(const std::string& strDocument)
{
    if (strDocument.compare(0, 5, "<?xml") != 0)
        return CP_UTF8;
    std::string strDeclaration = strDocument.substr(0, strDocument.find("?>"));
    size_t nPos = strDeclaration.find("encoding");
    if (nPos == std::string::npos)
        return CP_UTF8;
    nPos = strDeclaration.find_first_of("\"'", nPos);
    if (nPos == std::string::npos)
        return 0;
    size_t nEnd = strDeclaration.find(strDeclaration[nPos], nPos + 1);
    std::string strName = strDeclaration.substr(nPos + 1, nEnd == std::string::npos ? 0 : nEnd - nPos - 1);
    std::transform(strName.begin(), strName.end(), strName.begin(), [](char c) { return (char)tolower((unsigned char)c); });
    static const struct {
        const char* pszName;
        UINT uCodePage;
    } NAMES[] = {
        {"utf-8", CP_UTF8},      {"utf8", CP_UTF8},  {"gb2312", 936},       {"gbk", 936},
        {"cp936", 936},          {"gb18030", 54936}, {"big5", 950},         {"cp950", 950},
        {"shift_jis", 932},      {"iso-8859-1", 28591}, {"us-ascii", 20127}, {"windows-1250", 1250},
        {"windows-1251", 1251},  {"windows-1252", 1252},
    };
    for (const auto& n : NAMES) {
        if (strName == n.pszName)
            return n.uCodePage;
    }
    return 0;
}

// The document as UTF-8; unchanged when its encoding is unknown or it does not convert.
std::string ToUtf8(const std::string& strDocument)
{
    UINT uCodePage = DeclaredCodePage(strDocument);
    if (uCodePage == 0 || uCodePage == CP_UTF8 || strDocument.empty())
        return strDocument;
    int nWide = MultiByteToWideChar(uCodePage, 0, strDocument.data(), (int)strDocument.size(), nullptr, 0);
    if (nWide <= 0)
        return strDocument;
    std::wstring strWide(nWide, L'\0');
    MultiByteToWideChar(uCodePage, 0, strDocument.data(), (int)strDocument.size(), &strWide[0], nWide);
    int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, strWide.c_str(), nWide, nullptr, 0, nullptr, nullptr);
    std::string strUtf8(nUtf8, '\0');
    WideCharToMultiByte(CP_UTF8, 0, strWide.c_str(), nWide, &strUtf8[0], nUtf8, nullptr, nullptr);
    return strUtf8;
}

int RunLang(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return Fail(L"usage: vantor-inspect lang FILE");
    const wchar_t* pszPath = args[0].c_str();
    uint32_t u4Length = 0;
    SignedStatus status = SIGNED_OK;
    if (!ReadSignedFileStatus(pszPath, nullptr, &u4Length, &status)) {
        std::string strReason = SignedStatusText(status);
        return Fail(L"'" + args[0] + L"': " + std::wstring(strReason.begin(), strReason.end()));
    }
    std::string strDocument(u4Length, '\0');
    // Read again into a buffer of that size: the file is checked again, as the installer does.
    if (!ReadSignedFileStatus(pszPath, u4Length ? (uint8_t*)&strDocument[0] : nullptr, &u4Length, &status) ||
        u4Length != strDocument.size()) {
        std::string strReason = SignedStatusText(status);
        return Fail(L"'" + args[0] + L"' changed while read: " + std::wstring(strReason.begin(), strReason.end()));
    }
    std::string strOut = ToUtf8(strDocument);
    fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);  // the document's own line ends
    fwrite(strOut.data(), 1, strOut.size(), stdout);
    fflush(stdout);
    return 0;
}

const bool g_registered = CConsoleTool::Register(
    {L"lang", L"FILE   check a signed language file and print its document (as UTF-8)", &RunLang});

}  // namespace
