# Tests of the registry entry, the shortcuts and the undeployment. They read language
# files signed at build time with the host tree's vantor-pack and development key.
if(NOT WIN32)
  return()
endif()
if(NOT VANTOR_HOST_BIN)
  message(WARNING "VANTOR_HOST_BIN is not set: the registry, shortcut and undeployment tests need signed language files and are left out")
  return()
endif()

set(_e2_lang_dir "${CMAKE_CURRENT_BINARY_DIR}/engine2-lang")
set(_e2_pack "${VANTOR_HOST_BIN}/vantor-pack")
set(_e2_key "${VANTOR_HOST_BIN}/../devkey/private.key")
set(_e2_signed "")

# engine2_lang(NAME KEY VALUE ...): a signed language file NAME.ini. Later pairs win over
# earlier ones, so a variant is its base list followed by what it changes. Values use
# '/' for the backslash (a list element ending in a backslash would swallow the
# separator); "<empty>" gives an empty element, "<none>" leaves the key out. The key
# SetShortcut goes into the Const table, all others into UIStringTable.
function(engine2_lang NAME)
  set(_keys "")
  set(_args ${ARGN})
  list(LENGTH _args _n)
  while(_n GREATER 1)
    list(POP_FRONT _args _k _v)
    if(NOT _k IN_LIST _keys)
      list(APPEND _keys ${_k})
    endif()
    set(_val_${_k} "${_v}")
    list(LENGTH _args _n)
  endwhile()
  set(_strings "")
  set(_consts "")
  foreach(_k ${_keys})
    set(_v "${_val_${_k}}")
    if(_v STREQUAL "<none>")
      continue()
    elseif(_v STREQUAL "<empty>")
      set(_v "")
    endif()
    string(REPLACE "/" "\\" _v "${_v}")
    if(_k STREQUAL "SetShortcut")
      string(APPEND _consts "\t\t<${_k}>${_v}</${_k}>\n")
    else()
      string(APPEND _strings "\t\t<${_k}>${_v}</${_k}>\n")
    endif()
  endforeach()
  set(_xml "${_e2_lang_dir}/${NAME}.xml")
  set(_ini "${_e2_lang_dir}/${NAME}.ini")
  file(CONFIGURE OUTPUT "${_xml}" CONTENT
"<?xml version=\"1.0\" encoding=\"utf-8\"?>
<config>
\t<UIStringTable>
${_strings}\t</UIStringTable>
\t<PropertyTable/>
\t<PathTable/>
\t<Const>
${_consts}\t</Const>
</config>
")
  add_custom_command(OUTPUT "${_ini}"
    COMMAND "${_e2_pack}" sign-lang --key "${_e2_key}" "${_xml}" -o "${_ini}"
    DEPENDS "${_xml}" "${_e2_pack}" "${_e2_key}"
    COMMENT "Signed test language file ${NAME}.ini")
  set(_e2_signed ${_e2_signed} "${_ini}" PARENT_SCOPE)
endfunction()

# ---- Registry entry ----
set(_e2_reg
  IDS_PRODUCT_CODE "{Vantor-Engine2-Registry}"
  IDS_PRODUCT_NAME "Vantor Registry Product"
  IDS_PUBLISHER "Vantor Test Publisher"
  IDS_VERSION "1.0.0.2"
  IDS_AUTO_RUN_NAME_MAN_TOOL "VantorEngine2RegistryTool"
  IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "Vantor Engine2/Registry Product/Uninstall.exe")
engine2_lang(RegCN ${_e2_reg} IDS_PRODUCT_NAME "Vantor Registry Product CN")
engine2_lang(RegTC ${_e2_reg} IDS_PRODUCT_NAME "Vantor Registry Product TC")
engine2_lang(RegEN ${_e2_reg})
engine2_lang(RegVersion1001 ${_e2_reg} IDS_VERSION "1.0.0.1")
engine2_lang(RegVersion1009 ${_e2_reg} IDS_VERSION "1.0.0.9")
engine2_lang(RegVersionText ${_e2_reg} IDS_VERSION "1.0.beta")
engine2_lang(RegVersionMissing ${_e2_reg} IDS_VERSION "<none>")
engine2_lang(RegCodeMissing ${_e2_reg} IDS_PRODUCT_CODE "<none>")
engine2_lang(RegCodeEmpty ${_e2_reg} IDS_PRODUCT_CODE "<empty>")
engine2_lang(RegCodeBackslash ${_e2_reg} IDS_PRODUCT_CODE "/")
engine2_lang(RegCodeUp ${_e2_reg} IDS_PRODUCT_CODE "../{Vantor-Engine2-Registry}")
engine2_lang(RegCodeDrive ${_e2_reg} IDS_PRODUCT_CODE "C:")
engine2_lang(RegCodeSubKey ${_e2_reg} IDS_PRODUCT_CODE "{Vantor-Engine2-Planted}/Sub")
# The lookup fails on the missing property after having read the text.
engine2_lang(RegCodePartial ${_e2_reg} IDS_PRODUCT_CODE "{Vantor-Engine2-Registry}$(NoSuchProperty)")
engine2_lang(RegTargetMissing ${_e2_reg} IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "<none>")
engine2_lang(RegTargetUp ${_e2_reg} IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "../Evil.exe")
engine2_lang(RegTargetRoot ${_e2_reg} IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "/Evil.exe")
engine2_lang(RegTargetDrive ${_e2_reg} IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "C:/Evil.exe")
engine2_lang(RegTargetHere ${_e2_reg} IDS_SHORT_CUT_TARGET_PATH_UNINSTALL ".")
engine2_lang(RegRunMissing ${_e2_reg} IDS_AUTO_RUN_NAME_MAN_TOOL "<none>")
engine2_lang(RegRunEmpty ${_e2_reg} IDS_AUTO_RUN_NAME_MAN_TOOL "<empty>")

# ---- Shortcuts ----
set(_e2_short
  IDS_PRODUCT_CODE "{Vantor-Engine2-Shortcuts}"
  IDS_SHORT_CUT_PATH "Vantor Engine2 Menu/Product EN/"
  IDS_SHORT_CUT_MANAGER_TOOL "Tool EN"
  IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL "Vantor Engine2/Shortcut Product/Tool.exe"
  IDS_SHORT_CUT_UNINSTALL "Uninstall EN"
  IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "Vantor Engine2/Shortcut Product/Uninstall.exe"
  IDS_PRODUCT_NAME "Vantor Product EN"
  IDS_SHORT_CUT_EBANK_PAGE "Vantor Product EN"
  SetShortcut "0x0000000C")
engine2_lang(ShortEN ${_e2_short})
engine2_lang(ShortCN ${_e2_short}
  IDS_SHORT_CUT_PATH "Vantor Engine2 Menu/Product CN/"
  IDS_SHORT_CUT_MANAGER_TOOL "Tool CN" IDS_SHORT_CUT_UNINSTALL "Uninstall CN"
  IDS_PRODUCT_NAME "Vantor Product CN" IDS_SHORT_CUT_EBANK_PAGE "Vantor Product CN")
# One level only: the sub-folder is its own top-level folder.
engine2_lang(ShortTC ${_e2_short}
  IDS_SHORT_CUT_PATH "Vantor Engine2 Menu TC/"
  IDS_SHORT_CUT_MANAGER_TOOL "Tool TC" IDS_SHORT_CUT_UNINSTALL "Uninstall TC"
  IDS_PRODUCT_NAME "Vantor Product TC" IDS_SHORT_CUT_EBANK_PAGE "Vantor Product TC")
engine2_lang(ShortBits0 ${_e2_short} SetShortcut "0x00000000")
engine2_lang(ShortNoPath ${_e2_short} IDS_SHORT_CUT_PATH "<none>")
engine2_lang(ShortPageDiffers ${_e2_short} IDS_SHORT_CUT_EBANK_PAGE "Vantor Page EN")
set(_e2_short_refused ${_e2_short}
  IDS_SHORT_CUT_MANAGER_TOOL "Tool R" IDS_SHORT_CUT_UNINSTALL "Uninstall R"
  IDS_PRODUCT_NAME "Vantor Product R" IDS_SHORT_CUT_EBANK_PAGE "Vantor Product R")
engine2_lang(ShortPathRoot ${_e2_short_refused} IDS_SHORT_CUT_PATH "/")
engine2_lang(ShortPathUp ${_e2_short_refused} IDS_SHORT_CUT_PATH "../")
engine2_lang(ShortPathHere ${_e2_short_refused} IDS_SHORT_CUT_PATH "./")
engine2_lang(ShortPathHereTop ${_e2_short_refused} IDS_SHORT_CUT_PATH "./Vantor Engine2 Menu R/")
engine2_lang(ShortPathOut ${_e2_short_refused} IDS_SHORT_CUT_PATH "Vantor Engine2 Menu R/../../")
engine2_lang(ShortPathDrive ${_e2_short_refused} IDS_SHORT_CUT_PATH "C:/Vantor Engine2 Menu R/")
engine2_lang(ShortNameUp ${_e2_short_refused}
  IDS_SHORT_CUT_PATH "Vantor Engine2 Menu R/" IDS_SHORT_CUT_MANAGER_TOOL "../Vantor Engine2 Planted")

# ---- Undeployment ----
set(_e2_undeploy
  IDS_PRODUCT_CODE "{Vantor-Engine2-Undeploy}"
  IDS_INSTALL_PROGRAM_ROOT_PATH "Vantor Engine2 Undeploy/Product")
engine2_lang(UndeployEN ${_e2_undeploy})
engine2_lang(UndeployRootMissing ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "<none>")
engine2_lang(UndeployRootEmpty ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "<empty>")
engine2_lang(UndeployRootBackslash ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "/")
engine2_lang(UndeployRootHere ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH ".")
engine2_lang(UndeployRootOut ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "Vantor Engine2 Undeploy/../..")
engine2_lang(UndeployRootDrive ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "C:/Windows")
engine2_lang(UndeployRootUp ${_e2_undeploy} IDS_INSTALL_PROGRAM_ROOT_PATH "../Windows")

# ---- Sequences ----
# A product whose uninstall entry can be written, so that an installation can succeed.
engine2_lang(SequenceEN
  IDS_PRODUCT_CODE "{Vantor-Engine-Sequence}"
  IDS_PRODUCT_NAME "Vantor Sequence Product"
  IDS_VERSION "1.0.0.1"
  IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "Vantor Engine Sequence/Uninstall.exe")
engine2_lang(SequenceRefusedEN
  IDS_PRODUCT_CODE "{Vantor-Engine-Sequence}"
  IDS_SHORT_CUT_TARGET_PATH_UNINSTALL "../Evil.exe")

add_custom_target(test_engine2_lang DEPENDS ${_e2_signed})
string(REPLACE "/" "\\\\" _e2_lang_win "Z:${_e2_lang_dir}")
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/tests/engine/Engine2Paths.h" CONTENT
  "#pragma once\n#define ENGINE2_LANG_DIR L\"${_e2_lang_win}\"\n")

# The install and uninstall sequences (Deployment.cmake) read one of them too.
if(TARGET test_engine_sequence)
  target_include_directories(test_engine_sequence PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
  add_dependencies(test_engine_sequence test_engine2_lang)
endif()

foreach(_e2_test RegistryEntry Shortcuts Undeployment)
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" _e2_name "${_e2_test}")
  string(TOLOWER "test_${_e2_name}" _e2_name)
  vantor_test(${_e2_name} SOURCES ${_e2_test}Test.cpp)
  target_include_directories(${_e2_name} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
  add_dependencies(${_e2_name} test_engine2_lang)
endforeach()
# The uninstall entries and the Run key are shared with every installer run of the tree.
set_tests_properties(test_registry_entry PROPERTIES RESOURCE_LOCK "uninstall_registry;engine_machine_state")
# The all-users Start menu and desktop; removals may schedule deletions at restart.
set_tests_properties(test_shortcuts PROPERTIES RESOURCE_LOCK "start_menu;pending_file_renames;engine_machine_state")
# Deletions at restart; one case hides the 32-bit registration tool for a moment.
set_tests_properties(test_undeployment PROPERTIES RESOURCE_LOCK "pending_file_renames;regsvr32;engine_machine_state")

# What runs leave behind: the record of placed files and the temporary files of a killed
# run, through installations with the deployment tests' package into the undeployment's
# folder, and removals.
vantor_test(test_left_behind SOURCES LeftBehindTest.cpp)
target_include_directories(test_left_behind PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
add_dependencies(test_left_behind test_engine2_lang deploy_v1 deploy_v2 deploy_v2b deploy_none)
set_tests_properties(test_left_behind PROPERTIES RESOURCE_LOCK "pending_file_renames;engine_machine_state")
