# cmake -DPACK=vantor-pack -DKEY=private.key -DSRC=dir -DOUT=dir -DSTAMP=file -P SignLang.cmake
# Signs LangFull.xml and LangNoCancel.xml into OUT/*.ini with the development key.
# The file name is part of the signature: the tests open them under these names.
foreach(_name LangFull LangNoCancel)
  file(REMOVE "${OUT}/${_name}.ini")
  execute_process(COMMAND "${PACK}" sign-lang --key "${KEY}" "${SRC}/${_name}.xml" -o "${OUT}/${_name}.ini"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "vantor-pack sign-lang failed for ${_name}.xml (${_rc})")
  endif()
endforeach()
file(TOUCH "${STAMP}")
