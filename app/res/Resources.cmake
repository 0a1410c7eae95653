# The installer's resources (app/Vantor.rc) as an object library for vantor-setup.
# The icon is drawn at build time by a small host program (IconGen.cpp).
# windres gets only the include folders: the C++ options of the tree are not its.
find_program(VANTOR_HOST_CXX NAMES g++ c++ REQUIRED)

set(_res_out "${CMAKE_CURRENT_BINARY_DIR}/res")
set(_icongen "${_res_out}/icongen")
set(_icon "${_res_out}/Vantor.ico")
add_custom_command(OUTPUT "${_icongen}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_res_out}"
  COMMAND ${VANTOR_HOST_CXX} -O1 -std=c++17 -o "${_icongen}" "${CMAKE_CURRENT_SOURCE_DIR}/res/IconGen.cpp"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/res/IconGen.cpp"
  COMMENT "Building the host icon generator")
add_custom_command(OUTPUT "${_icon}"
  COMMAND "${_icongen}" "${_icon}"
  DEPENDS "${_icongen}"
  COMMENT "Drawing Vantor.ico")

add_library(vantor_setup_res OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/Vantor.rc" "${_icon}")
target_include_directories(vantor_setup_res PRIVATE "${CMAKE_SOURCE_DIR}" "${_res_out}")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/Vantor.rc" PROPERTIES OBJECT_DEPENDS
  "${_icon};${CMAKE_CURRENT_SOURCE_DIR}/res/Vantor.manifest;${CMAKE_CURRENT_SOURCE_DIR}/res/Dialogs.rc;${CMAKE_SOURCE_DIR}/ui/ResourceIds.h")
