# cmake -DBUILD_DIR=<cross build> -DCLAP_DIR=<its dir> -DVST3_DIR=<its dir>
#       -DDEFAULT_PREFIX=<the prefix nobody chose> -DSCRATCH=<empty dir> -P this file
# A cross build installs under a prefix or DESTDIR it is given, and without
# one stops before it writes into the build machine's folders.
cmake_policy(SET CMP0007 NEW)  # the cases keep their empty fields
set(failures)
foreach(kind CLAP VST3)
  if(IS_ABSOLUTE "${${kind}_DIR}")
    list(APPEND failures "the ${kind} folder ${${kind}_DIR} is not under the install prefix")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")

# A case: what to add to `cmake --install BUILD`, the DESTDIR, and where the
# CLAP package must then be (empty: the install must be refused).
set(cases
  "--component|plugins" "" ""
  "" "" ""
  "--component|plugins|--prefix|${SCRATCH}/p" "" "${SCRATCH}/p/${CLAP_DIR}"
  "--prefix|${SCRATCH}/all" "" "${SCRATCH}/all/${CLAP_DIR}"
  "--component|plugins" "${SCRATCH}/d" "${SCRATCH}/d${DEFAULT_PREFIX}/${CLAP_DIR}")
list(LENGTH cases n)
math(EXPR last "${n} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR d "${at} + 1")
  math(EXPR w "${at} + 2")
  list(GET cases ${at} args)
  list(GET cases ${d} destdir)
  list(GET cases ${w} where)
  string(REPLACE "|" ";" args "${args}")
  set(ENV{DESTDIR} "${destdir}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" ${args}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(label "cmake --install ${args} (DESTDIR '${destdir}')")
  if(where STREQUAL "")
    if(result EQUAL 0 OR NOT err MATCHES "installs only under a prefix")
      list(APPEND failures "${label} was not refused: ${result} ${err}")
    endif()
    # Had it gone ahead, this is what it would have written on this machine.
    foreach(wrote "${DEFAULT_PREFIX}/${CLAP_DIR}/Tarvo-Ku.clap" "${DEFAULT_PREFIX}/${VST3_DIR}/Tarvo-Ku.vst3")
      if(EXISTS "${wrote}")
        list(APPEND failures "${label} wrote ${wrote}")
        file(REMOVE_RECURSE "${wrote}")
      endif()
    endforeach()
  elseif(NOT result EQUAL 0)
    list(APPEND failures "${label} failed: ${err}")
  elseif(NOT EXISTS "${where}/Tarvo-Ku.clap")
    list(APPEND failures "${label} did not put the CLAP package in ${where}")
  endif()
endforeach()
# The whole install brings the renderer too, under the same prefix.
file(GLOB programs "${SCRATCH}/all/bin/tarvo-ku*")
if(NOT programs)
  list(APPEND failures "the full install has no renderer in ${SCRATCH}/all/bin")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "\n  ${failures}")
endif()
