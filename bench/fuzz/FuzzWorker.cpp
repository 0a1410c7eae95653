/*
 * Runs one reader over a range of generated cases inside a child process, reporting through a
 * FuzzProgress block in a named file mapping that must already exist. RunFuzzWorker installs crash
 * and terminate handlers, sends stdout and stderr to NUL, maps the block, builds the seeds, then
 * writes each case to the reader's work file and reads it. nInFlight is set before each case and
 * nNext after it, so a crash leaves the index that ended the process. ReplayFuzzCase and
 * WriteFuzzCase reproduce a single case in the current process using the same folders and the same
 * mutator.
 */
#include "bench/fuzz/FuzzWorker.h"

#include <windows.h>
#include <stdio.h>
#include <io.h>
#include <string.h>

#include <exception>
#include <vector>

#include "bench/fuzz/FuzzProgress.h"
#include "bench/fuzz/FuzzSeeds.h"

namespace {

FuzzProgress* g_pProgress = nullptr;
// Points at stderr until RunFuzzWorker replaces it with a duplicate of the real error output.
FILE* g_pErrors = stderr;

// Records why the worker dies and ends it at once, without the system's crash
// dialog or debugger.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pInfo)
{
    // The exception code, the faulting address and the program's base are stored so that the
    // address can be related to the loaded module. The process then exits with the exception code
    // as its exit code, so the return statement is never reached.
    DWORD dwCode = pInfo->ExceptionRecord->ExceptionCode;
    if (g_pProgress) {
        g_pProgress->nExceptionCode = (LONG)dwCode;
        g_pProgress->u4ExceptionAddress = (ULONG)(uintptr_t)pInfo->ExceptionRecord->ExceptionAddress;
        g_pProgress->u4ProgramBase = (ULONG)(uintptr_t)GetModuleHandleW(nullptr);
    }
    TerminateProcess(GetCurrentProcess(), dwCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installed as the std::terminate handler. The current exception, if any, is rethrown only to
// obtain its what() text.
void OnTerminate()
{
    if (g_pProgress) {
        g_pProgress->nExceptionCode = (LONG)FUZZ_CXX_EXCEPTION;
        const char* pszWhat = "unknown";
        try {
            if (std::current_exception())
                std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
            pszWhat = e.what();
        } catch (...) {
        }
        strncpy(g_pProgress->szWhat, pszWhat, sizeof(g_pProgress->szWhat) - 1);
    }
    TerminateProcess(GetCurrentProcess(), FUZZ_CXX_EXCEPTION);
}

bool MakeDir(const std::wstring& strDir)
{
    // A folder that already exists counts as success.
    return CreateDirectoryW(strDir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::wstring FuzzSeedDir(const std::wstring& strWorkRoot)
{
    return strWorkRoot + L"\\seeds";
}

std::wstring FuzzReaderDir(const std::wstring& strWorkRoot, const FuzzReader& reader)
{
    std::string strName = reader.pszName;
    // Each narrow char is widened to the same value, which maps plain ASCII names one to one.
    return strWorkRoot + L"\\" + std::wstring(strName.begin(), strName.end());
}

// Not recursive: subfolders are skipped, and RemoveDirectoryW fails while any entry remains.
void RemoveFuzzFolder(const std::wstring& strDir)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strDir + L"\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((strDir + L"\\" + fd.cFileName).c_str());
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    RemoveDirectoryW(strDir.c_str());
}

int RunFuzzWorker(const FuzzReader& reader, uint64_t u8Seed, uint32_t u4First, uint32_t u4End,
                  const std::wstring& strProgressName, const std::wstring& strWorkRoot)
{
    // Keeps the system's error boxes from stopping the worker and waiting for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
    // The log viewer prints every record it decodes, and its complaints; the
    // worker's own messages go to the campaign's error output.
    g_pErrors = _fdopen(_dup(_fileno(stderr)), "w");
    if (!g_pErrors)
        g_pErrors = stderr;
    // Unbuffered, a stream to NUL costs Wine a call per character.
    static char szOutBuffer[65536], szErrBuffer[65536];
    _wfreopen(L"NUL", L"w", stdout);
    setvbuf(stdout, szOutBuffer, _IOFBF, sizeof(szOutBuffer));
    _wfreopen(L"NUL", L"w", stderr);
    setvbuf(stderr, szErrBuffer, _IOFBF, sizeof(szErrBuffer));

    HANDLE hMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, strProgressName.c_str());
    g_pProgress = hMapping ? (FuzzProgress*)MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, sizeof(FuzzProgress))
                           : nullptr;
    if (!g_pProgress) {
        fwprintf(g_pErrors, L"bench_fuzz: worker: no progress block %ls (error %lu)\n", strProgressName.c_str(),
                 GetLastError());
        return 2;
    }
    std::vector<FuzzSeed> seeds;
    const std::wstring strDir = FuzzReaderDir(strWorkRoot, reader);
    if (!reader.pfnMakeSeeds(FuzzSeedDir(strWorkRoot), seeds) || !MakeDir(strDir))
        return 2;
    const std::wstring strInput = strDir + L"\\" + reader.pszFileName;
    // The reader's position in FuzzReaders(); reader must be an element of that vector. The
    // position is mixed into the case's random seed, so different readers get different cases
    // under one campaign seed.
    const uint32_t u4Reader = (uint32_t)(&reader - &FuzzReaders()[0]);
    CMutator mutator(reader.format, seeds);

    for (uint32_t u4Index = u4First; u4Index < u4End; ++u4Index) {
        g_pProgress->nInFlight = (LONG)u4Index;
        if (!WriteFileBytes(strInput, mutator.MakeCase(u8Seed, u4Reader, u4Index))) {
            fwprintf(g_pErrors, L"bench_fuzz: worker: cannot write %ls (error %lu)\n", strInput.c_str(), GetLastError());
            return 2;
        }
        bool bAccepted = reader.pfnRead(strDir, strInput);
        InterlockedIncrement(bAccepted ? &g_pProgress->nAccepted : &g_pProgress->nRefused);
        // Indices below the seed count are the unchanged seeds, so a refusal there means a valid
        // input was refused.
        if (!bAccepted && u4Index < seeds.size())
            InterlockedIncrement(&g_pProgress->nSeedsRefused);
        g_pProgress->nNext = (LONG)(u4Index + 1);
    }
    // Only set after every case has been read; a worker that died leaves it at 0.
    g_pProgress->bFinished = 1;
    return 0;
}

int ReplayFuzzCase(const FuzzReader& reader, const std::wstring& strInput, const std::wstring& strWorkRoot)
{
    std::string data;
    if (!ReadFileBytes(strInput, data)) {
        fwprintf(stderr, L"bench_fuzz: cannot read %ls\n", strInput.c_str());
        return 2;
    }
    const std::wstring strDir = FuzzReaderDir(strWorkRoot, reader);
    // Copied under the reader's own file name, since the language file's name is part of its
    // signature.
    const std::wstring strCopy = strDir + L"\\" + reader.pszFileName;
    if (!MakeDir(strWorkRoot) || !MakeDir(strDir) || !WriteFileBytes(strCopy, data)) {
        fwprintf(stderr, L"bench_fuzz: cannot write %ls\n", strCopy.c_str());
        return 2;
    }
    bool bAccepted = reader.pfnRead(strDir, strCopy);
    fflush(stdout);
    printf("%s: %s\n", reader.pszName, bAccepted ? "accepted" : "refused");
    RemoveFuzzFolder(strDir);
    RemoveDirectoryW(strWorkRoot.c_str());
    return 0;
}

int WriteFuzzCase(const FuzzReader& reader, uint64_t u8Seed, uint32_t u4Index, const std::wstring& strOutput,
                  const std::wstring& strWorkRoot)
{
    const std::wstring strSeedDir = FuzzSeedDir(strWorkRoot);
    std::vector<FuzzSeed> seeds;
    // The seeds are built from scratch as a worker builds them, and the same MakeCase call is
    // used, so the same seed, reader and index give the same bytes. Both folders are removed
    // afterwards whether or not the case was written.
    bool bResult = MakeDir(strWorkRoot) && MakeDir(strSeedDir) && PrepareSeedFiles(strSeedDir) &&
                   reader.pfnMakeSeeds(strSeedDir, seeds);
    if (bResult) {
        const uint32_t u4Reader = (uint32_t)(&reader - &FuzzReaders()[0]);
        bResult = WriteFileBytes(strOutput, CMutator(reader.format, seeds).MakeCase(u8Seed, u4Reader, u4Index));
        if (!bResult)
            fwprintf(stderr, L"bench_fuzz: cannot write %ls\n", strOutput.c_str());
    }
    RemoveFuzzFolder(strSeedDir);
    RemoveDirectoryW(strWorkRoot.c_str());
    return bResult ? 0 : 2;
}
