// Resource ids of the managed tool.
#pragma once

#define IDI_QUILLASSIST 1
