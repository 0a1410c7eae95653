/*
 * Runs one installer job inside this process and records its timings: RunEngineJob opens the
 * result file, starts the trace, loads Setup.exe as a data file and hands it to the package
 * parser, unpacks with Initialize, loads the language configuration, then runs Install, Uninstall,
 * TimeLists or ProfileInstall while a CStepObserver stamps each progress report. Every figure goes
 * through ResultFile::Put as a "name value" line, and ReadEngineResult reads those lines back into
 * a map in the parent. The working directory is removed after the job whether or not unpacking
 * succeeded, and the module is taken back from the parser before it is freed.
 */
#include "bench/install/EngineRun.h"

#include <windows.h>
#include <psapi.h>
#include <stdio.h>

#include <utility>
#include <vector>

#include "bench/install/BenchFiles.h"
#include "bench/install/EngineProfile.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "log/OvLog.h"
#include "package/PackageParser.h"

namespace {

// The engine reports progress right after each step of its sequence: the times of the
// reports split the sequence into its steps.
class CStepObserver : public CProgressObserver {
public:
    // Resets the zero point: every report's time is in seconds since this call, which comes right
    // before the job starts.
    void Start() { _t0 = BenchNow(); }
    int32_t OnProgress(int32_t nPercentage) override
    {
        // Each report keeps its percentage with its elapsed time, so the gap between two reports
        // is the time of the step that ran between them.
        _steps.push_back({nPercentage, BenchNow() - _t0});
        return 0;
    }
    std::vector<std::pair<int32_t, double>> _steps;

private:
    double _t0 = 0;
};

// Every figure is written the same way, one "name value" line with six decimals; a null file makes
// Put do nothing.
struct ResultFile {
    FILE* f;
    void Put(const char* pszName, double dValue)
    {
        if (f)
            fprintf(f, "%s %.6f\n", pszName, dValue);
    }
};

// The process's private bytes in MB (its commit charge, as the peak figures count it).
double PrivateMb()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
        return 0;
    // PagefileUsage is the commit charge in bytes; a failed query gives 0 instead of an error.
    return counters.PagefileUsage / (1024.0 * 1024.0);
}

// Loads the package list and the install configuration of the unpacked package a
// second time, each on its own, with the private memory each one holds.
void TimeLists(CPackageParser* pParser, ResultFile& result)
{
    CStringW strDir;
    pParser->GetExtractDir(strDir);
    // Private memory is sampled between the loads so each figure is a difference: list_private is
    // what the second package list holds, document_private what the loaded document adds on top of
    // it.
    const double dBeforeList = PrivateMb();
    double t0 = BenchNow();
    CExtractFiles list;
    list.LoadFileList(pParser->GetPackage().GetPackagePath());
    double t1 = BenchNow();
    result.Put("list_load", t1 - t0);
    result.Put("list_entries", list.GetFileList().GetSize());

    const double dAfterList = PrivateMb();
    result.Put("list_private", dAfterList - dBeforeList);

    CInstallConfig config;
    config.SetExtractDir(CTextValue(CTextValue(strDir, CP_ACP).GetAnsi(), CP_ACP));
    CStringW strConfig = strDir + L"InstallConfig.xml";
    t0 = BenchNow();
    bool bLoaded = config.Load(CTextValue(CTextValue(strConfig, CP_ACP).GetAnsi(), CP_ACP));
    const double tLoaded = BenchNow();
    const double dAfterDocument = PrivateMb();
    // Parse runs only if Load succeeded; the span from t0 to t1 covers both, so config_load
    // includes the time reported alone as document_load.
    bLoaded = bLoaded && config.Parse();
    t1 = BenchNow();
    const double dAfterConfig = PrivateMb();
    result.Put("document_load", tLoaded - t0);
    result.Put("document_private", dAfterDocument - dAfterList);
    CInstallFileList files;
    config.GetFiles(files);
    const double t2 = BenchNow();
    // -1 marks a configuration that failed to load or parse.
    result.Put("config_load", bLoaded ? t1 - t0 : -1);
    result.Put("config_entries", files.GetSize());
    result.Put("config_copy", t2 - t1);
    result.Put("config_private", dAfterConfig - dAfterList);
    // config_private counts the document and its parsed form together; copy_private is what the
    // copy made by GetFiles adds after that.
    result.Put("copy_private", PrivateMb() - dAfterConfig);
}

}  // namespace

int RunEngineJob(EngineJob job, const std::wstring& strSetup, const std::wstring& strResultFile)
{
    // Exit code 2 means the job could not start (no result file or no Setup.exe); 1 means
    // unpacking failed or the job's result was not 1; 0 otherwise.
    ResultFile result = {_wfopen(strResultFile.c_str(), L"w")};
    if (!result.f)
        return 2;
    // The application object's hold: the trace goes to the shared ring, as in Setup.exe.
    double t0 = BenchNow();
    OvLogStartup();
    double t1 = BenchNow();
    result.Put("log_startup", t1 - t0);
    HMODULE hSetup = LoadLibraryExW(strSetup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    t0 = BenchNow();
    result.Put("load_setup", t0 - t1);
    // Without the module nothing can be unpacked: only log_startup and load_setup reach the
    // parent, and the trace is shut down as on the normal path.
    if (!hSetup) {
        fclose(result.f);
        OvLogShutdown();
        return 2;
    }
    CPackageParser* pParser = GetPackageParser();
    // The module is handed to the parser before Initialize unpacks, and taken back only after the
    // working directory is removed.
    pParser->SetResourceModule(hSetup);

    t0 = BenchNow();
    const BOOL bUnpacked = pParser->Initialize();
    t1 = BenchNow();
    result.Put("unpack", t1 - t0);
    result.Put("unpacked", bUnpacked ? 1 : 0);

    int nExit = 1;
    if (bUnpacked) {
        t0 = BenchNow();
        int32_t nLanguage = 1;
        GetSystemLanguageId(&nLanguage);
        pParser->GetInstallCfgFile(nLanguage);
        // Uninstalling switches to the language recorded at install time when one can be read;
        // otherwise the configuration loaded for the system language stays.
        if (job == ENGINE_UNINSTALL) {
            int32_t nInstalled = nLanguage;
            if (CPackageExecutor::ReadInstalledLanguage(&nInstalled))
                pParser->GetInstallCfgFile(nInstalled);
        } else {
            // The other jobs run the environment check, whose state is not used; only its time
            // counts into the language figure.
            int32_t nState = 0;
            CPackageExecutor::CheckEnviroment(&nState);
        }
        t1 = BenchNow();
        result.Put("language", t1 - t0);

        // The engine is built with the observer even for the lists and profile jobs, which never
        // run it; for them _steps stays empty and nResult stays 1.
        CStepObserver observer;
        CPackageExecutor engine(&observer);
        int32_t nResult = 1;
        t0 = BenchNow();
        observer.Start();
        if (job == ENGINE_INSTALL)
            nResult = engine.Install(1);
        else if (job == ENGINE_UNINSTALL)
            nResult = engine.Uninstall();
        else if (job == ENGINE_LISTS)
            TimeLists(pParser, result);
        else
            ProfileInstall(result.f, hSetup);
        t1 = BenchNow();
        // Lists and profile runs record their total under "other".
        result.Put(job == ENGINE_INSTALL ? "install" : job == ENGINE_UNINSTALL ? "uninstall" : "other", t1 - t0);
        for (const auto& step : observer._steps) {
            char szName[32];
            snprintf(szName, sizeof(szName), "progress_%d", (int)step.first);
            result.Put(szName, step.second);
        }
        result.Put("result", nResult);
        result.Put("reboot", engine.NeedReboot());
        // For lists and profile runs nResult is still 1, so a successful unpack alone gives exit
        // code 0.
        nExit = nResult == 1 ? 0 : 1;
    }

    t0 = BenchNow();
    pParser->RemoveExtractDir();
    t1 = BenchNow();
    result.Put("cleanup", t1 - t0);
    fclose(result.f);
    // Cleared before FreeLibrary so the parser keeps no handle to a module that is no longer
    // loaded.
    pParser->SetResourceModule(nullptr);
    FreeLibrary(hSetup);
    OvLogShutdown();
    return nExit;
}

// A missing file gives an empty map; callers that look names up with operator[] then read 0 for
// every name.
std::map<std::string, double> ReadEngineResult(const std::wstring& strResultFile)
{
    std::map<std::string, double> values;
    FILE* f = _wfopen(strResultFile.c_str(), L"r");
    if (!f)
        return values;
    char szName[64];
    double dValue = 0;
    // %63s fits szName with its terminator; reading stops at the first line that is not a name and
    // a number, and a repeated name keeps its last value.
    while (fscanf(f, "%63s %lf", szName, &dValue) == 2)
        values[szName] = dValue;
    fclose(f);
    return values;
}
