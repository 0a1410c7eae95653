// Version of every program of the sample product; the language files' IDS_VERSION
// (property Version) names the same number, so the version gate compares like with like.
#pragma once

#define SAMPLE_VERSION_BINARY 1, 0, 0, 1
#define SAMPLE_VERSION_TEXT "1.0.0.1"
#define SAMPLE_COMPANY "Quill Sample Works"
#define SAMPLE_PRODUCT "QuillAssist"
