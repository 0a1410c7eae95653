// Texts the program carries itself, for the boxes that no language file speaks for:
// the about box and its system-menu item, and the start-up notices shown before a
// language file is loaded or without one. Each comes in the installer's three
// languages.
#pragma once

#include <stdint.h>

enum ProgramTextId {
    TextAboutMenuItem,     // the system-menu item that opens the about box
    TextAboutCaption,
    TextAboutVersion,
    TextAboutDescription,
    TextAboutOk,
    TextUnpackFailed,      // the package could not be unpacked, or no language file loads
    TextExceptionCaught,
    TextCount
};

// The language in force: the one of the loaded language file, else the system's
// (GetSystemLanguageId). A LanguageId: 0 Simplified Chinese, 2 Traditional Chinese,
// others English.
int32_t GetLanguageInForce();

// The text in that language: Simplified Chinese for 0, Traditional Chinese for 2,
// English for every other id.
const wchar_t* ProgramText(ProgramTextId nText, int32_t nLanguageId);
