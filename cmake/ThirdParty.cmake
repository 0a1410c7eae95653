# Third-party libraries, built from Debian's patched source packages that
# scripts/bootstrap unpacks into the source cache.
set(VANTOR_SRC_CACHE "/var/cache/vantor/src" CACHE PATH "Where scripts/bootstrap unpacked Debian's sources")

function(vantor_find_source VAR PACKAGE MARKER)
  file(GLOB _dirs LIST_DIRECTORIES true "${VANTOR_SRC_CACHE}/${PACKAGE}/*")
  foreach(_d ${_dirs})
    if(IS_DIRECTORY "${_d}" AND EXISTS "${_d}/${MARKER}")
      set(${VAR} "${_d}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "The source of ${PACKAGE} is missing in ${VANTOR_SRC_CACHE}: run scripts/bootstrap")
endfunction()

# GoogleTest, for both trees.
vantor_find_source(GTEST_SRC googletest "googletest/CMakeLists.txt")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory("${GTEST_SRC}/googletest" "${CMAKE_BINARY_DIR}/third_party/googletest" EXCLUDE_FROM_ALL)

# TinyXML 2.6.2 (Debian's patches build it with its STL interface), for both trees:
# the packager reads install configurations with the parser the installer uses.
vantor_find_source(TINYXML_SRC tinyxml "tinyxml.h")
add_library(tinyxml STATIC
  ${TINYXML_SRC}/tinyxml.cpp ${TINYXML_SRC}/tinyxmlerror.cpp
  ${TINYXML_SRC}/tinyxmlparser.cpp ${TINYXML_SRC}/tinystr.cpp)
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_include_directories(tinyxml SYSTEM PUBLIC ${TINYXML_SRC})
target_compile_options(tinyxml PRIVATE -w)

if(NOT WIN32)
  return()
endif()

# zlib
vantor_find_source(ZLIB_SRC zlib "zlib.h")
add_library(vantor_zlib STATIC
  ${ZLIB_SRC}/adler32.c ${ZLIB_SRC}/compress.c ${ZLIB_SRC}/crc32.c ${ZLIB_SRC}/deflate.c
  ${ZLIB_SRC}/infback.c ${ZLIB_SRC}/inffast.c ${ZLIB_SRC}/inflate.c ${ZLIB_SRC}/inftrees.c
  ${ZLIB_SRC}/trees.c ${ZLIB_SRC}/uncompr.c ${ZLIB_SRC}/zutil.c)
target_include_directories(vantor_zlib SYSTEM PUBLIC ${ZLIB_SRC})
target_compile_options(vantor_zlib PRIVATE -w)

# libpng, with its prebuilt default configuration header.
vantor_find_source(PNG_SRC libpng1.6 "png.h")
set(PNG_GEN "${CMAKE_BINARY_DIR}/third_party/libpng")
configure_file("${PNG_SRC}/scripts/pnglibconf.h.prebuilt" "${PNG_GEN}/pnglibconf.h" COPYONLY)
add_library(vantor_png STATIC
  ${PNG_SRC}/png.c ${PNG_SRC}/pngerror.c ${PNG_SRC}/pngget.c ${PNG_SRC}/pngmem.c
  ${PNG_SRC}/pngpread.c ${PNG_SRC}/pngread.c ${PNG_SRC}/pngrio.c ${PNG_SRC}/pngrtran.c
  ${PNG_SRC}/pngrutil.c ${PNG_SRC}/pngset.c ${PNG_SRC}/pngtrans.c ${PNG_SRC}/pngwio.c
  ${PNG_SRC}/pngwrite.c ${PNG_SRC}/pngwtran.c ${PNG_SRC}/pngwutil.c)
target_include_directories(vantor_png SYSTEM PUBLIC ${PNG_SRC} ${PNG_GEN})
target_compile_definitions(vantor_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(vantor_png PRIVATE -w)
target_link_libraries(vantor_png PUBLIC vantor_zlib)
