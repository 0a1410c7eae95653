# Build helpers shared by every folder.
#
# vantor_module(NAME [DEPS ...] [EXCLUDE file.cpp ...])
#   Compiles every .cpp (and .c) of the calling folder into the object library
#   vantor_NAME; the Windows tree puts all modules into the one archive vantor_core.
# vantor_test(NAME SOURCES ... [LIBS ...] [ENV VAR=VALUE ...] [ARGS ...])
#   A GoogleTest executable, one CTest entry. In the Windows tree it links
#   vantor_core and runs under Wine through scripts/wine-run.

set(VANTOR_MODULES "" CACHE INTERNAL "")

function(vantor_module NAME)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(_x ${M_EXCLUDE})
    list(REMOVE_ITEM _src "${CMAKE_CURRENT_SOURCE_DIR}/${_x}")
  endforeach()
  if(NOT _src)
    return()
  endif()
  add_library(vantor_${NAME} OBJECT ${_src})
  target_link_libraries(vantor_${NAME} PUBLIC vantor_options ${M_DEPS})
  if(WIN32)
    # Every module may use the third-party headers; vantor_core links the libraries.
    target_link_libraries(vantor_${NAME} PUBLIC tinyxml vantor_png)
  endif()
  set(VANTOR_MODULES ${VANTOR_MODULES} vantor_${NAME} CACHE INTERNAL "")
endfunction()

function(vantor_test NAME)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  if(WIN32)
    target_link_libraries(${NAME} PRIVATE vantor_test_main vantor_core ${T_LIBS})
  else()
    target_link_libraries(${NAME} PRIVATE vantor_test_main ${T_LIBS})
  endif()
  add_test(NAME ${NAME} COMMAND ${NAME} ${T_ARGS})
  set_tests_properties(${NAME} PROPERTIES TIMEOUT 600)
  if(T_ENV)
    set_tests_properties(${NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# An extra CTest entry that runs an existing test executable again, with other
# arguments or environment (another LANG, a gtest filter).
function(vantor_test_run NAME EXE)
  cmake_parse_arguments(T "" "" "ENV;ARGS" ${ARGN})
  add_test(NAME ${NAME} COMMAND ${EXE} ${T_ARGS})
  set_tests_properties(${NAME} PROPERTIES TIMEOUT 600)
  if(T_ENV)
    set_tests_properties(${NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# C:\Log is the trace's one log folder: the tests that capture their log make and remove
# it, and one needs it absent, so these tests run one at a time.
function(vantor_log_folder_lock)
  foreach(_test ${ARGN})
    if(TEST ${_test})
      set_property(TEST ${_test} APPEND PROPERTY RESOURCE_LOCK log_folder)
    endif()
  endforeach()
endfunction()
