# cmake -DSOURCE_DIR=<repository> -P CheckLayering.cmake
# Fails when a source of a folder includes a header of a folder above it. Folders of one
# level may use each other (the trace log and the utilities do).
# Level of every folder, by name.
set(_index 0)
foreach(_group "log|util" "framework|crypto" "config" "package" "engine" "ui" "app")
  string(REPLACE "|" ";" _members "${_group}")
  foreach(_folder IN LISTS _members)
    set(_level_${_folder} ${_index})
  endforeach()
  math(EXPR _index "${_index} + 1")
endforeach()

set(_faults "")
foreach(_folder log util framework crypto config package engine ui app)
  file(GLOB_RECURSE _sources "${SOURCE_DIR}/${_folder}/*.cpp" "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.c")
  foreach(_source IN LISTS _sources)
    file(STRINGS "${_source}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*" "\\1" _target "${_line}")
      if(DEFINED _level_${_target} AND _level_${_target} GREATER _level_${_folder})
        file(RELATIVE_PATH _relative "${SOURCE_DIR}" "${_source}")
        list(APPEND _faults "${_relative}: ${_line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "A lower folder includes a higher one:\n  ${_text}")
endif()
message(STATUS "Layering: no folder includes one above it.")
