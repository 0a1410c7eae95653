// The sample install configuration: gb2312, tab-indented, with comments (one of
// them hiding a file entry), as the packaging tool writes it.
#pragma once

#include <string>

// "语言文件" and "安装文件" in gb2312 bytes, for the comments.
#define SAMPLE_GB_LANGUAGE_FILES "\xD3\xEF\xD1\xD4\xCE\xC4\xBC\xFE"
// Spliced into the comment that opens the files list, so that a reader meets gb2312 bytes before
// the first file entry.
#define SAMPLE_GB_INSTALL_FILES "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE"

// Returns the sample as raw bytes: CRLF line ends, tab indents and a gb2312 declaration. Resource
// and language targets use $(ExtractDir) and installed files use $(ProgramFiles_x86); the
// uninstall entry has an empty src. The last file element sits inside an XML comment, so a parser
// that honours comments finds eight file entries, matching SampleFileNames. The certs, registry
// and checkmodules sections are present but empty, so readers of them see no entries.
inline std::string SampleConfig()
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
           "<config name=\"InstallConfig\">\r\n"
           "\t<global>\r\n"
           "\t\t<img>\r\n"
           "\t\t\t<logo src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\Logo.png\" "
           "dest=\"$(ExtractDir)\\logo.png\" />\r\n"
           "\t\t\t<ico src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\ManagerTool.ico\" "
           "dest=\"$(ExtractDir)\\logo.ico\" />\r\n"
           "\t\t\t<splash src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Res\\Splash.bmp\" "
           "dest=\"$(ExtractDir)\\Splash.bmp\" />\r\n"
           "\t\t</img>\r\n"
           "\t\t<lang>\r\n"
           "\t\t\t<cn src=\"\\PackageFiles\\InstallConfig_CN.ini\" "
           "dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_CN.ini\" />\r\n"
           "\t\t\t<tc src=\"\\PackageFiles\\InstallConfig_TC.ini\" "
           "dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_TC.ini\" />\r\n"
           "\t\t\t<en src=\"\\PackageFiles\\InstallConfig_EN.ini\" "
           "dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_EN.ini\" />\r\n"
           "\t\t</lang>\r\n"
           "\t\t<!-- " SAMPLE_GB_LANGUAGE_FILES " -->\r\n"
           "\t\t<uninstall src=\"\" dest=\"$(ProgramFiles_x86)\\QuillAssist\\Uninstall.exe\" />\r\n"
           "\t</global>\r\n"
           "\t<install>\r\n"
           "\t\t<files>\r\n"
           "\t\t\t<!-- " SAMPLE_GB_INSTALL_FILES " -->\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\Assist.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\Assist.dll\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\DataCollector.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\DataCollector.dll\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillAssist.exe\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillAssist.exe\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillConfig.bin\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillConfig.bin\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillUIConfig.bin\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillUIConfig.bin\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillCore.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillCore.dll\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillNet.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillNet.dll\" />\r\n"
           "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillSpell.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillSpell.dll\" />\r\n"
           "\t\t\t<!--<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillAssist\\QuillOld.dll\" "
           "dest=\"$(ProgramFiles_x86)\\QuillAssist\\QuillOld.dll\" />-->\r\n"
           "\t\t</files>\r\n"
           "\t\t<certs>\r\n"
           "\t\t</certs>\r\n"
           "\t\t<registry>\r\n"
           "\t\t</registry>\r\n"
           "\t\t<checkmodules>\r\n"
           "\t\t</checkmodules>\r\n"
           "\t</install>\r\n"
           "</config>\r\n";
}

// The file entries of the sample, in document order (names under QuillAssist).
inline const char* const* SampleFileNames()
{
    // The names follow the file elements in document order, the commented-out entry left out, and
    // nullptr marks the end after the eighth.
    static const char* const names[] = {"Assist.dll",     "DataCollector.dll", "QuillAssist.exe",
                                        "QuillConfig.bin", "QuillUIConfig.bin", "QuillCore.dll",
                                        "QuillNet.dll",   "QuillSpell.dll",    nullptr};
    // The array is static, so the returned pointer stays valid after the call.
    return names;
}
