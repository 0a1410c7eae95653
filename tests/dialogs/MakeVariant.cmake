# cmake -DSRC=DIR -DOUT=DIR -DLANG_SWITCH=0|1 -DOPEN_URL=0|1 -DSPLASH=0|1 [-DRENAME=NAME]
#       -DCONFIG=XML -P MakeVariant.cmake
# Copies the sample's three language sources to OUT with the given constants; RENAME
# gives the product another name (and so another folder, tool and shortcut names) and
# the product code of the big test product. The install configuration CONFIG goes to
# OUT/InstallConfig.xml without component registration: the dialog tests are about the
# dialogs, and regsvr32 under Wine is slow and tested with the engine.
foreach(_l CN TC EN)
  file(READ "${SRC}/InstallConfig_${_l}.xml" _t)
  string(REGEX REPLACE "<LangSwitch>[^<]*</LangSwitch>" "<LangSwitch>0x0000000${LANG_SWITCH}</LangSwitch>" _t "${_t}")
  string(REGEX REPLACE "<OpenUrlWhenInstalled>[^<]*</OpenUrlWhenInstalled>"
         "<OpenUrlWhenInstalled>0x0000000${OPEN_URL}</OpenUrlWhenInstalled>" _t "${_t}")
  string(REGEX REPLACE "<Splash>[^<]*</Splash>" "<Splash>0x0000000${SPLASH}</Splash>" _t "${_t}")
  if(RENAME)
    string(REPLACE "QuillAssist" "${RENAME}" _t "${_t}")
    string(REPLACE "{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}" "{7E3F2A10-4B5C-4D6E-8F90-A1B2C3D4E5F6}" _t "${_t}")
  endif()
  file(WRITE "${OUT}/InstallConfig_${_l}.xml" "${_t}")
endforeach()
file(READ "${CONFIG}" _c)
string(REPLACE " needRegister=\"true\"" "" _c "${_c}")
file(WRITE "${OUT}/InstallConfig.xml" "${_c}")
