# cmake -DKEY_FILE=path -DOUT=BuildPublicKey.cpp -P EmbedKey.cmake
# Writes a source that compiles the public key file's bytes into the installer.
# An empty KEY_FILE gives an empty key: such a build accepts only language files
# checked by a key resource in its executable.
if(KEY_FILE)
  if(NOT EXISTS "${KEY_FILE}")
    message(FATAL_ERROR "Public key file '${KEY_FILE}' (VANTOR_PUBLIC_KEY) does not exist: run 'vantor-pack keygen'")
  endif()
  file(READ "${KEY_FILE}" _hex HEX)
else()
  set(_hex "")
endif()
string(LENGTH "${_hex}" _n)
math(EXPR _size "${_n} / 2")
# Sixteen bytes to a line.
set(_bytes "")
set(_pos 0)
while(_pos LESS _n)
  string(SUBSTRING "${_hex}" ${_pos} 32 _line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " _line "${_line}")
  string(APPEND _bytes "    ${_line}\n")
  math(EXPR _pos "${_pos} + 32")
endwhile()
if(_size EQUAL 0)
  set(_bytes "    0\n")  # an array needs one element; the size says 0
endif()
file(WRITE "${OUT}"
"// Generated from the build's public key file; do not edit.
#include <stdint.h>

extern const uint8_t g_abBuildPublicKey[];
extern const uint32_t g_u4BuildPublicKeySize;

const uint8_t g_abBuildPublicKey[] = {
${_bytes}};
const uint32_t g_u4BuildPublicKeySize = ${_size};
")
