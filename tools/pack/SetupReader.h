// Reads back what a finished Setup.exe carries, on the host: its package, and a
// language document out of it, deciphered and checked with the public key the
// Setup.exe carries, as the installer does.
#pragma once

#include <string>

#include "tools/pack/SetupBuilder.h"

// The plain document of the language file the install configuration names for the
// language (its config/global/lang entry). Fails with a one-line reason when the file
// is no Setup.exe made by vantor-pack, or the language file does not verify. A signed
// Setup.exe is read too.
bool ReadSetupLanguage(const std::string& strSetupPath, SetupLanguage language, std::string& strDocument,
                       std::string& strError);
