// What the packager's host tests share: whole files, folder listings, shell commands,
// and the sample product's sources with a payload of stand-in files.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pack/FakePe.h"

// The payload's product folder, and its files as the sample's configuration names them.
const char PRODUCT[] = "ProgramFiles(x86)/QuillAssist";
const char* const PAYLOAD_FILES[] = {"Assist.dll",      "DataCollector.dll", "QuillAssist.exe",
                                     "QuillConfig.bin", "QuillUIConfig.bin", "Res/Logo.png",
                                     "Res/Splash.bmp",  "Res/ManagerTool.ico"};

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strData)
{
    std::ofstream out(strPath, std::ios::binary);
    out << strData;
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << strPath;
}

// The names in a folder, in the order the system lists them.
inline std::vector<std::string> List(const std::string& strDir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(strDir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// The command's exit code through the shell; -1 when it did not exit.
inline int Shell(const std::string& strCommand)
{
    int nStatus = system(strCommand.c_str());
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// In strDir: payload/ with the product's files as stand-ins, an empty out/, and a small
// stub.exe.
inline void WriteStandInSources(const std::string& strDir)
{
    std::string strProduct = strDir + "/payload/" + PRODUCT;
    for (const std::string& strFolder : {strDir + "/payload", strDir + "/payload/ProgramFiles(x86)", strProduct,
                                         strProduct + "/Res", strDir + "/out"})
        mkdir(strFolder.c_str(), 0700);
    for (const char* pszFile : PAYLOAD_FILES)
        WriteFile(strProduct + "/" + pszFile, std::string("stand-in for ") + pszFile);
    WriteFile(strDir + "/stub.exe", fakepe::PageAlignedStub());
}
