# The sample product installed and removed again through the engine, with the package
# taken from the built Setup.exe, once in each language.
if(NOT WIN32 OR NOT VANTOR_HOST_BIN)
  return()
endif()

string(REPLACE "/" "\\\\" _whole_setup "Z:${CMAKE_BINARY_DIR}/examples/Setup.exe")
string(REPLACE "/" "\\\\" _whole_payload "Z:${CMAKE_BINARY_DIR}/examples/sample-product/payload")
vantor_test(test_whole_run SOURCES WholeRunTest.cpp)
target_compile_definitions(test_whole_run PRIVATE "VANTOR_SETUP_EXE=L\"${_whole_setup}\""
                                                  "VANTOR_SAMPLE_PAYLOAD=L\"${_whole_payload}\"")
add_dependencies(test_whole_run sample_setup)
set_tests_properties(test_whole_run PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;VANTOR_EXPECT_LANGUAGE=1")
vantor_test_run(test_whole_run_zh_CN test_whole_run ENV LANG=zh_CN.UTF-8 VANTOR_EXPECT_LANGUAGE=0)
vantor_test_run(test_whole_run_zh_TW test_whole_run ENV LANG=zh_TW.UTF-8 VANTOR_EXPECT_LANGUAGE=2)
# Program Files, the uninstall entry, the Run key, the Start menu and desktop, the
# class registration, deletions at restart and the sample's product code: all of the
# prefix's machine-wide state that an installation touches.
set_tests_properties(test_whole_run test_whole_run_zh_CN test_whole_run_zh_TW PROPERTIES RESOURCE_LOCK
  "engine_machine_state;pending_file_renames;uninstall_registry;start_menu;regsvr32;sample_instance_guard")
