# Fails when a script CI runs calls ctest without --no-tests=error: a label
# or filter that selects nothing would then pass the stage silently.
#   cmake -DSCRIPTS="a;b" -P ci_ctest_check.cmake
if(NOT SCRIPTS)
  message(FATAL_ERROR "no scripts to check")
endif()
set(found 0)
foreach(script IN LISTS SCRIPTS)
  file(STRINGS ${script} lines)
  foreach(line IN LISTS lines)
    # Calls, not mentions: comments and echoed text are left out.
    string(REGEX REPLACE "^[ \t]*#.*" "" code "${line}")
    string(REGEX REPLACE "^[ \t]*echo .*" "" code "${code}")
    if(code MATCHES "(^|[ \t;&|(])ctest[ \t]")
      math(EXPR found "${found} + 1")
      if(NOT code MATCHES "--no-tests=error")
        message(FATAL_ERROR "${script}: ctest without --no-tests=error:\n  ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(found EQUAL 0)
  message(FATAL_ERROR "no ctest call found in ${SCRIPTS}")
endif()
