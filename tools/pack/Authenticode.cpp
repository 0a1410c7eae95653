/*
 * Finds osslsigncode on PATH and runs it to give a file an Authenticode signature.
 * FindOsslsigncode walks the PATH entries and returns the first regular, executable file of that
 * name; its result is the strProgram that SignAuthenticode spawns. SignAuthenticode builds the
 * argument list, starts the child with standard output sent to /dev/null and standard error sent
 * into a pipe, and reads that pipe to its end before it waits for the child to exit. It then
 * checks that the output file exists. On failure it removes the output and reports the first
 * useful line from FirstComplaint, or else the exit status or signal.
 */
#include "tools/pack/Authenticode.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Passed to posix_spawn, so the child gets this process's own environment.
extern char** environ;

namespace {

const char PROGRAM[] = "osslsigncode";

bool IsExecutableFile(const std::string& strPath)
{
    struct stat st;
    // stat follows symlinks, so a link to an executable counts, while a directory with its search
    // bit set is refused by S_ISREG.
    return stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(strPath.c_str(), X_OK) == 0;
}

// The line of osslsigncode's complaint worth showing: the first that is neither a
// pass-phrase prompt nor an entry of OpenSSL's error stack ("40C0...:error:...").
std::string FirstComplaint(const std::string& strOutput)
{
    size_t nStart = 0;
    while (nStart < strOutput.size()) {
        size_t nEnd = strOutput.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strOutput.size();
        std::string strLine = strOutput.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // Also strips a trailing '\r', so output with CRLF line ends is filtered the same way.
        while (!strLine.empty() && isspace((unsigned char)strLine.back()))
            strLine.pop_back();
        size_t nColon = strLine.find(':');
        // Example: "40C0ABCD:error:..." is stack, because its first non-hex character is the colon
        // at 8; "Failed:error:x" is not, because 'i' at 2 comes before the colon at 6.
        bool bStack = nColon != std::string::npos && nColon > 0 &&
                      strLine.find_first_not_of("0123456789ABCDEFabcdef") == nColon &&
                      strLine.compare(nColon, 7, ":error:") == 0;
        bool bPrompt = strLine.find("pass phrase:") != std::string::npos;
        if (!strLine.empty() && !bStack && !bPrompt)
            return strLine;
    }
    // Empty when every line was blank, a prompt or a stack entry; the caller then falls back to
    // the exit status.
    return std::string();
}

}  // namespace

bool FindOsslsigncode(std::string& strProgram, std::string& strError)
{
    const char* pszPath = getenv("PATH");
    std::string strPath = pszPath ? pszPath : "";
    size_t nStart = 0;
    // The "<=" also visits an empty last entry. "/usr/bin:" tries "/usr/bin/osslsigncode" and then
    // "./osslsigncode", and an unset PATH tries only "./osslsigncode".
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find(':', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        std::string strDir = strPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        std::string strCandidate = (strDir.empty() ? std::string(".") : strDir) + "/" + PROGRAM;
        if (IsExecutableFile(strCandidate)) {
            strProgram = strCandidate;
            return true;
        }
    }
    strError = "osslsigncode, which signs Setup.exe, is not installed: run 'apt-get install osslsigncode' "
               "(or scripts/bootstrap) as root";
    return false;
}

bool SignAuthenticode(const std::string& strProgram, const std::string& strInPath, const std::string& strOutPath,
                      const std::string& strCertPath, const std::string& strKeyPath, uint64_t u8UnixTime,
                      std::string& strError)
{
    const std::string strTime = std::to_string(u8UnixTime);
    std::vector<std::string> args = {strProgram, "sign",  "-certs", strCertPath, "-key", strKeyPath, "-h",
                                     "sha256",   "-time", strTime,  "-in",       strInPath, "-out", strOutPath};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive posix_spawn; &a[0] gives the
    // char* that argv requires.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Its standard error comes back through a pipe; its "Succeeded" on standard output is not wanted.
    int anPipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child after exec; the dup2 to descriptor 2 clears
    // that flag on the copy, so only the child's stderr stays open.
    if (pipe2(anPipe, O_CLOEXEC) != 0) {
        strError = std::string("cannot start osslsigncode: pipe: ") + strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, anPipe[1], 2);
    pid_t pid = 0;
    int nSpawn = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end-of-file while the parent
    // itself still holds a writer.
    close(anPipe[1]);
    if (nSpawn != 0) {
        close(anPipe[0]);
        strError = "cannot start " + strProgram + ": " + strerror(nSpawn);
        return false;
    }
    std::string strOutput;
    char buffer[4096];
    for (;;) {
        // The pipe is drained before waitpid; a child that fills the pipe buffer would otherwise
        // block on its write while the parent waits.
        ssize_t n = read(anPipe[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        strOutput.append(buffer, (size_t)n);
    }
    close(anPipe[0]);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }

    // A child ended by a signal counts as failure.
    bool bOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    struct stat st;
    if (bOk && (stat(strOutPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        strError = "osslsigncode reported success but wrote no " + strOutPath;
        return false;
    }
    if (!bOk) {
        // The partial or bad output is removed, so a failure leaves no signed-looking file behind.
        unlink(strOutPath.c_str());
        std::string strComplaint = FirstComplaint(strOutput);
        if (strComplaint.empty())
            strComplaint = WIFEXITED(nStatus) ? "exit status " + std::to_string(WEXITSTATUS(nStatus))
                                              : "ended by signal " + std::to_string(WTERMSIG(nStatus));
        strError = "Authenticode signing failed: osslsigncode: " + strComplaint;
    }
    return bOk;
}
