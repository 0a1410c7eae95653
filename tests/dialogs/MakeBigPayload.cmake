# cmake -DOUT=DIR -DRES=DIR -DCOUNT=N -DSIZE=BYTES -P MakeBigPayload.cmake
# The big test product: COUNT data files of SIZE bytes, each beginning "new-NNN", the
# sample's pictures, and the install configuration that deploys them.
set(_product "${OUT}/payload/ProgramFiles(x86)/QuillBig")
file(REMOVE_RECURSE "${OUT}/payload")
file(MAKE_DIRECTORY "${_product}/Data" "${_product}/Res")
foreach(_p Logo.png ManagerTool.ico Splash.bmp)
  file(COPY "${RES}/${_p}" DESTINATION "${_product}/Res")
endforeach()
math(EXPR _repeat "${SIZE} / 16")
string(REPEAT "0123456789abcdef" ${_repeat} _fill)
set(_entries "")
math(EXPR _last "${COUNT} - 1")
foreach(_i RANGE ${_last})
  string(LENGTH "00${_i}" _len)
  math(EXPR _from "${_len} - 3")
  string(SUBSTRING "00${_i}" ${_from} 3 _n)
  file(WRITE "${_product}/Data/file_${_n}.bin" "new-${_n}\n${_fill}")
  string(APPEND _entries
    "\t\t\t<file src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillBig\\Data\\file_${_n}.bin\" dest=\"$(ProgramFiles_x86)\\QuillBig\\Data\\file_${_n}.bin\"/>\n")
endforeach()
file(WRITE "${OUT}/InstallConfig.xml" "<?xml version=\"1.0\" encoding=\"gb2312\"?>
<config name=\"InstallConfig\">
\t<global>
\t\t<img>
\t\t\t<logo src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillBig\\Res\\Logo.png\" dest=\"$(ExtractDir)\\logo.png\"/>
\t\t\t<ico src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillBig\\Res\\ManagerTool.ico\" dest=\"$(ExtractDir)\\logo.ico\"/>
\t\t\t<splash src=\"\\PackageFiles\\ProgramFiles(x86)\\QuillBig\\Res\\Splash.bmp\" dest=\"$(ExtractDir)\\Splash.bmp\"/>
\t\t</img>
\t\t<lang>
\t\t\t<cn src=\"\\PackageFiles\\InstallConfig_CN.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_CN.ini\"/>
\t\t\t<tc src=\"\\PackageFiles\\InstallConfig_TC.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_TC.ini\"/>
\t\t\t<en src=\"\\PackageFiles\\InstallConfig_EN.ini\" dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_EN.ini\"/>
\t\t</lang>
\t\t<uninstall src=\"\" dest=\"$(ProgramFiles_x86)\\QuillBig\\Uninstall.exe\"/>
\t</global>
\t<install>
\t\t<files>
${_entries}\t\t</files>
\t\t<certs/>
\t\t<registry/>
\t\t<checkmodules/>
\t</install>
</config>
")
