// The installer's work done in this process, as Setup.exe's start-up and its dialog's
// worker do it, with the package of a packed Setup.exe loaded as a data file: unpack
// (Initialize), load the language and apply the version gate, run the engine's
// Install or Uninstall, remove the working directory. Each phase is timed; the figures
// go to a result file as "name value" lines for the parent run to read.
#pragma once

#include <map>
#include <string>

enum EngineJob {
    ENGINE_INSTALL,
    ENGINE_UNINSTALL,
    // Unpacks, then times loading the package list and the install configuration
    // again on their own (the large-list run); installs nothing.
    ENGINE_LISTS,
    // Unpacks, then times each piece of the installation's per-entry work on its own
    // (EngineProfile.h); leaves nothing installed.
    ENGINE_PROFILE,
};

// Runs the job in this process and writes the result file; the process's exit code.
int RunEngineJob(EngineJob job, const std::wstring& strSetup, const std::wstring& strResultFile);

// Reads a result file written by RunEngineJob.
std::map<std::string, double> ReadEngineResult(const std::wstring& strResultFile);
