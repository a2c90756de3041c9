# cmake -DBUILD_DIR=<build> -DCLAP_DIR=<install dir> -DVST3_DIR=<install dir>
#       -DPREFIX=<install prefix> -DSCRATCH=<empty dir to use> -P this file
# cmake --install --component plugins puts both packages in place, and a
# second install replaces a package instead of merging into it. Relative
# install dirs (a cross build's) lie under the prefix.
foreach(kind CLAP VST3)
  if(NOT IS_ABSOLUTE "${${kind}_DIR}")
    set(${kind}_DIR "${PREFIX}/${${kind}_DIR}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
set(ENV{DESTDIR} "${SCRATCH}")
function(install_plugins)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component plugins
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
  endif()
endfunction()

install_plugins()
set(vst3 "${SCRATCH}${VST3_DIR}/Tarvo-Ku.vst3")
foreach(path "${SCRATCH}${CLAP_DIR}/Tarvo-Ku.clap" "${vst3}/Contents/Resources/moduleinfo.json")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(GLOB binaries "${vst3}/Contents/*/Tarvo-Ku.*")
if(NOT binaries)
  message(FATAL_ERROR "no library in ${vst3}/Contents")
endif()

file(WRITE "${vst3}/Contents/left-over" "from an older build")
install_plugins()
if(EXISTS "${vst3}/Contents/left-over")
  message(FATAL_ERROR "a second install merged into the old package")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
