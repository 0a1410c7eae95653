// demo-driver run PROGRAM [ARGS...]   runs it to its end and tells the whole exit code
//   (a Unix exit status keeps only its low byte: 3010 would arrive as 194)
// demo-driver files FOLDER            every file below it with its version and size
// demo-driver check PATH...           "gone", "empty" (a folder with no file below it) or
//                                     "present" for each; exit code 1 when any is present
#include <algorithm>

#include "examples/demo-driver/DemoDriver.h"
#include "util/Utils.h"

namespace {

// Ten minutes; the failure message gives it in seconds, as "600 s".
const DWORD kRunLimitMs = 600000;

// Starts the program with the arguments after the first joined into one line. It returns 0
// whenever the program ends in time, whatever its own exit code: that code is printed with its
// meaning, not passed on.
int RunProgram(const std::vector<std::wstring>& args)
{
    if (args.empty())
        return Fail(L"usage: demo-driver run PROGRAM [ARGS...]");
    CChildProcess program;
    if (!program.Start(args[0], JoinArguments(args, 1)))
        return 1;
    // On a timeout the program is left running here; CChildProcess's destructor ends it when
    // RunProgram returns.
    if (!program.Wait(kRunLimitMs))
        return Fail(args[0] + L" did not end within " + std::to_wstring(kRunLimitMs / 1000) + L" s");
    Out(L"exit code " + ExitCodeText(program.ExitCode()) + L"\n");
    return 0;
}

// One line of the files listing.
struct FileRow {
    std::wstring strName;  // below the listed folder
    std::wstring strVersion;
    // The file's size from the find data's high and low halves; high 1 and low 5 make 4294967301.
    ULONGLONG u8Size;
};

// Walks the folder depth first and appends a row for each file. strPrefix grows by each folder's
// name and a backslash, so a.dll in sub\deep gets the name "sub\deep\a.dll". A folder that cannot
// be opened adds nothing and raises no error. Rows come in find order; the caller sorts them.
void Collect(const std::wstring& strFolder, const std::wstring& strPrefix, std::vector<FileRow>& rows)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring strName = fd.cFileName;
        // Without skipping these two entries the recursion would never end.
        if (strName == L"." || strName == L"..")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Collect(strFolder + L"\\" + strName, strPrefix + strName + L"\\", rows);
            continue;
        }
        // The version as the installer reads it.
        wchar_t szVersion[64] = {0};
        uint32_t u4Capacity = 64;
        const std::wstring strPath = strFolder + L"\\" + strName;
        // A file without a readable version is listed with "-".
        if (!GetFileVersion(strPath.c_str(), szVersion, &u4Capacity))
            szVersion[0] = 0;
        rows.push_back({strPrefix + strName, szVersion[0] ? szVersion : L"-",
                        (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

// Pads with spaces up to nWidth and never cuts: "file" at width 6 gives "file  ", and a longer
// text comes back as it is.
std::wstring Padded(const std::wstring& strText, size_t nWidth)
{
    return strText + std::wstring(nWidth > strText.size() ? nWidth - strText.size() : 0, L' ');
}

int RunFiles(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return Fail(L"usage: demo-driver files FOLDER");
    std::wstring strFolder = args[0];
    // Trailing backslashes go, since Collect adds its own "\*". The length test keeps a drive root
    // such as "C:\" whole.
    while (strFolder.size() > 3 && strFolder.back() == L'\\')
        strFolder.pop_back();
    DWORD dwAttributes = GetFileAttributesW(strFolder.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(L"'" + strFolder + L"' is no folder");
    std::vector<FileRow> rows;
    Collect(strFolder, L"", rows);
    // Sorted without regard to case, as Windows compares names.
    std::sort(rows.begin(), rows.end(),
              [](const FileRow& a, const FileRow& b) { return _wcsicmp(a.strName.c_str(), b.strName.c_str()) < 0; });
    // The smallest widths are the lengths of the headings "file" and "version", so the headings
    // always fit their columns.
    size_t nName = 4;
    size_t nVersion = 7;
    for (const FileRow& row : rows) {
        nName = std::max(nName, row.strName.size());
        nVersion = std::max(nVersion, row.strVersion.size());
    }
    // The count covers files only; folders give no rows.
    Out(strFolder + L": " + std::to_wstring(rows.size()) + L" files\n");
    Out(L"  " + Padded(L"file", nName + 2) + Padded(L"version", nVersion + 2) + L"bytes\n");
    for (const FileRow& row : rows)
        Out(L"  " + Padded(row.strName, nName + 2) + Padded(row.strVersion, nVersion + 2) +
            std::to_wstring(row.u8Size) + L"\n");
    return 0;
}

// Whether a file lies anywhere below the folder.
bool HoldsFiles(const std::wstring& strFolder)
{
    // Stops at the first file it meets, at any depth. A folder that cannot be opened counts as
    // holding none.
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strFolder + L"\\*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    bool bFiles = false;
    do {
        const std::wstring strName = fd.cFileName;
        if (strName == L"." || strName == L"..")
            continue;
        bFiles = !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || HoldsFiles(strFolder + L"\\" + strName);
    } while (!bFiles && FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return bFiles;
}

int RunCheck(const std::vector<std::wstring>& args)
{
    if (args.empty())
        return Fail(L"usage: demo-driver check PATH...");
    int nResult = 0;
    // Taken by value, so trimming the path leaves args unchanged.
    for (std::wstring strPath : args) {
        while (strPath.size() > 3 && strPath.back() == L'\\')
            strPath.pop_back();
        const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
        // Each state is nine characters wide, so the paths line up.
        const wchar_t* pszState = L"gone     ";
        if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
            const bool bEmpty = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && !HoldsFiles(strPath);
            pszState = bEmpty ? L"empty    " : L"present  ";
            // Any path that exists, an empty folder included, makes the result 1; only when every
            // path is gone is it 0.
            nResult = 1;
        }
        Out(pszState + strPath + L"\n");
    }
    return nResult;
}

// Registers the commands during static initialization; since && stops early, a Register that
// returns false keeps the commands after it from being registered.
const bool g_registered =
    CConsoleTool::Register({L"run", L"PROGRAM [ARGS...]   runs it to its end, prints its exit code", &RunProgram}) &&
    CConsoleTool::Register({L"files", L"FOLDER   every file below it with its version and size", &RunFiles}) &&
    CConsoleTool::Register({L"check", L"PATH...   whether each path is gone", &RunCheck});

}  // namespace
