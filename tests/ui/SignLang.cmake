# cmake -DPACK=vantor-pack -DKEY=private.key -DSRC=dir -DOUT=dir -DSTAMP=file -P SignLang.cmake
# Signs LangFull.xml and LangNoCancel.xml into OUT/*.ini. A vantor-pack that cannot
# sign yet leaves no file behind, and the tests that need one skip.
foreach(_name LangFull LangNoCancel)
  file(REMOVE "${OUT}/${_name}.ini")
  if(EXISTS "${PACK}" AND EXISTS "${KEY}")
    execute_process(COMMAND "${PACK}" sign-lang --key "${KEY}" "${SRC}/${_name}.xml" -o "${OUT}/${_name}.ini"
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      file(REMOVE "${OUT}/${_name}.ini")
      message(STATUS "vantor-pack sign-lang failed (${_rc}): ${_err}")
    endif()
  endif()
endforeach()
file(TOUCH "${STAMP}")
