# File deployment and the install and uninstall sequences.
if(WIN32)
  # Libraries with and without a version resource, built from the package tests' sources.
  function(engine_version_lib NAME VERSION MARKER)
    set(_src ${CMAKE_SOURCE_DIR}/tests/package/fixtures/VersionLib.c)
    if(VERSION)
      string(REPLACE "." "," VER_COMMAS "${VERSION}")
      set(VER_TEXT "${VERSION}")
      configure_file(${CMAKE_SOURCE_DIR}/tests/package/fixtures/VersionLib.rc.in
                     ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.rc @ONLY)
      list(APPEND _src ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.rc)
    endif()
    add_library(${NAME} SHARED ${_src})
    target_compile_definitions(${NAME} PRIVATE VERSIONLIB_MARKER="${MARKER}")
    set_target_properties(${NAME} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endfunction()
  engine_version_lib(deploy_v1 "1.0.0.0" "one")
  engine_version_lib(deploy_v2 "2.0.0.0" "two")
  engine_version_lib(deploy_v2b "2.0.0.0" "two again")
  engine_version_lib(deploy_none "" "none")
  set(_deploy_fixtures deploy_v1 deploy_v2 deploy_v2b deploy_none)

  vantor_test(test_engine_deploy SOURCES DeploymentTest.cpp)
  add_dependencies(test_engine_deploy ${_deploy_fixtures})
  vantor_test(test_engine_sequence SOURCES SequenceTest.cpp)
  add_dependencies(test_engine_sequence ${_deploy_fixtures})

  # C:\vantor-engine-xdev on another file system, where a locked file can be renamed
  # but not moved to the Windows TEMP folder; without it those cases skip.
  set(_xdev ${CMAKE_CURRENT_SOURCE_DIR}/cross-volume.sh ${CMAKE_SOURCE_DIR}/scripts/wine-run
            ${CMAKE_BINARY_DIR}/wineprefix)
  add_test(NAME test_engine_xdev_setup COMMAND sh ${_xdev} setup)
  add_test(NAME test_engine_xdev_cleanup COMMAND sh ${_xdev} cleanup)
  set_tests_properties(test_engine_xdev_setup PROPERTIES FIXTURES_SETUP engine_xdev TIMEOUT 300)
  set_tests_properties(test_engine_xdev_cleanup PROPERTIES FIXTURES_CLEANUP engine_xdev TIMEOUT 60)
  # Deletions at restart go into one registry value that other tests rewrite too.
  set_tests_properties(test_engine_deploy PROPERTIES FIXTURES_REQUIRED engine_xdev
                       RESOURCE_LOCK "pending_file_renames;engine_machine_state")
  # The install sequence writes the uninstall entry and shortcuts into the prefix.
  set_tests_properties(test_engine_sequence PROPERTIES RESOURCE_LOCK "pending_file_renames;engine_machine_state")
endif()
