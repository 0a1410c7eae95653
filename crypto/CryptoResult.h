// Result codes of the crypto functions (0 is success).
#pragma once

#include <stdint.h>

const uint32_t OV_E_NO_MEMORY = 0xE0600002;
const uint32_t OV_E_BAD_SIGNATURE = 0xE0600006;
const uint32_t OV_E_INVALID_PARAMETER = 0xE0600007;
