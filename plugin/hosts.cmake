# The one loadable library that CLAP and VST3 hosts both open, and the two
# packages made from it in ${CMAKE_BINARY_DIR}/plugins:
#   Linux    Tarvo-Ku.clap (the .so)   Tarvo-Ku.vst3/Contents/<arch>-linux/Tarvo-Ku.so
#   Windows  Tarvo-Ku.clap (the .dll)  Tarvo-Ku.vst3/Contents/<arch>-win/Tarvo-Ku.vst3
#   macOS    Tarvo-Ku.clap/ and Tarvo-Ku.vst3/, bundles with Contents/MacOS/Tarvo-Ku
# Every VST3 package also carries Contents/Resources/moduleinfo.json.
# docs/plugin-formats.md describes the layouts.

file(GLOB TARVOKU_HOST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/clap/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/vst3/*.cpp)

add_library(tarvoku_plugin MODULE ${TARVOKU_HOST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/plugin_exports.cpp)
target_include_directories(tarvoku_plugin PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src
  ${CMAKE_CURRENT_SOURCE_DIR}/src/clap
  ${CMAKE_CURRENT_SOURCE_DIR}/src/vst3)
target_link_libraries(tarvoku_plugin PRIVATE tarvoku_shell tarvoku_warnings)
set(TARVOKU_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR}/plugin-lib)
set_target_properties(tarvoku_plugin PROPERTIES
  OUTPUT_NAME Tarvo-Ku
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  C_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${TARVOKU_PLUGIN_BUILD_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${TARVOKU_PLUGIN_BUILD_DIR})

# Sanitizer runtimes come from the host executable, so the library may keep
# undefined references in those builds only.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR CMAKE_SHARED_LINKER_FLAGS MATCHES "-fsanitize" OR TARVOKU_BUILD_FUZZ)
  set(TARVOKU_PLUGIN_SANITIZED ON)
else()
  set(TARVOKU_PLUGIN_SANITIZED OFF)
endif()

# The export list: nothing but the entry points.
if(WIN32)
  target_sources(tarvoku_plugin PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/exports.def)
elseif(APPLE)
  set(exported ${CMAKE_CURRENT_BINARY_DIR}/exported_symbols.txt)
  file(WRITE ${exported} "_clap_entry\n_GetPluginFactory\n_bundleEntry\n_bundleExit\n")
  target_link_options(tarvoku_plugin PRIVATE "LINKER:-exported_symbols_list,${exported}")
else()
  target_link_options(tarvoku_plugin PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map")
  set_property(TARGET tarvoku_plugin APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  if(NOT TARVOKU_PLUGIN_SANITIZED)
    target_link_options(tarvoku_plugin PRIVATE "LINKER:--no-undefined")
  endif()
endif()

# Architecture folder names of the VST3 package.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" tarvoku_cpu)
if(tarvoku_cpu MATCHES "^(x86_64|amd64|x64)$")
  set(tarvoku_arch x86_64)
elseif(tarvoku_cpu MATCHES "^(aarch64|arm64)$")
  set(tarvoku_arch aarch64)
elseif(tarvoku_cpu MATCHES "^(i.86|x86)$")
  set(tarvoku_arch i386)
else()
  set(tarvoku_arch ${tarvoku_cpu})
endif()

set(TARVOKU_PLUGINS_DIR ${CMAKE_BINARY_DIR}/plugins)
set(vst3_dir ${TARVOKU_PLUGINS_DIR}/Tarvo-Ku.vst3)
# moduleinfo.json carries the class ID as hosts print it (the same text on
# every platform); they create the class from it and must arrive at the
# bytes the factory expects.
# Everything else in it comes from the identity headers; the version is the
# project's.
include(${CMAKE_CURRENT_SOURCE_DIR}/src/vst3/moduleinfo.cmake)
tarvoku_read_identity(${CMAKE_CURRENT_SOURCE_DIR}/src/lib/plugin_identity.h)
tarvoku_read_identity(${CMAKE_CURRENT_SOURCE_DIR}/src/vst3/vst3_identity.h)
foreach(key PluginName PluginVendor PluginUrl PluginEmail Vst3ClassId Category SubCategories SdkVersion)
  if(NOT DEFINED TARVOKU_${key})
    message(FATAL_ERROR "the identity headers define no k${key}")
  endif()
endforeach()
tarvoku_vst3_cid_hex("${TARVOKU_Vst3ClassId}" TARVOKU_VST3_CID)
string(REPLACE "|" "\", \"" TARVOKU_SUB_CATEGORIES "\"${TARVOKU_SubCategories}\"")
set(moduleinfo ${CMAKE_CURRENT_BINARY_DIR}/moduleinfo.json)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/vst3/moduleinfo.json.in ${moduleinfo} @ONLY)

if(WIN32)
  if(tarvoku_arch STREQUAL "aarch64")
    set(win_arch arm64-win)
  elseif(tarvoku_arch STREQUAL "i386")
    set(win_arch x86-win)
  else()
    set(win_arch x86_64-win)
  endif()
  set(clap_file ${TARVOKU_PLUGINS_DIR}/Tarvo-Ku.clap)
  set(vst3_binary ${vst3_dir}/Contents/${win_arch}/Tarvo-Ku.vst3)
  set(clap_binary ${clap_file})
elseif(APPLE)
  set(clap_file ${TARVOKU_PLUGINS_DIR}/Tarvo-Ku.clap)
  set(clap_binary ${clap_file}/Contents/MacOS/Tarvo-Ku)
  set(vst3_binary ${vst3_dir}/Contents/MacOS/Tarvo-Ku)
  include(${CMAKE_CURRENT_SOURCE_DIR}/macos_bundle.cmake)
  tarvoku_write_macos_bundle_files(${CMAKE_CURRENT_BINARY_DIR})
else()
  set(clap_file ${TARVOKU_PLUGINS_DIR}/Tarvo-Ku.clap)
  set(clap_binary ${clap_file})
  set(vst3_binary ${vst3_dir}/Contents/${tarvoku_arch}-linux/Tarvo-Ku.so)
endif()

set(package_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVOKU_PLUGINS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvoku_plugin> ${clap_binary}.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${clap_binary}.tmp ${clap_binary}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarvoku_plugin> ${vst3_binary}.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${vst3_binary}.tmp ${vst3_binary}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vst3_dir}/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${moduleinfo} ${vst3_dir}/Contents/Resources/moduleinfo.json)
if(APPLE)
  list(APPEND package_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Info-clap.plist ${clap_file}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Info-vst3.plist ${vst3_dir}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/PkgInfo ${vst3_dir}/Contents/PkgInfo)
endif()

get_filename_component(clap_binary_dir ${clap_binary} DIRECTORY)
get_filename_component(vst3_binary_dir ${vst3_binary} DIRECTORY)
# Copy through a temporary name so that a host or test holding the old file
# open never sees a half-written library.
add_custom_command(TARGET tarvoku_plugin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${clap_binary_dir} ${vst3_binary_dir}
  ${package_commands}
  VERBATIM)

# Where the packages are, for the test host.
set(TARVOKU_CLAP_PACKAGE ${clap_file} CACHE INTERNAL "")
set(TARVOKU_CLAP_BINARY ${clap_binary} CACHE INTERNAL "")
set(TARVOKU_VST3_PACKAGE ${vst3_dir} CACHE INTERNAL "")
set(TARVOKU_VST3_BINARY ${vst3_binary} CACHE INTERNAL "")
set(TARVOKU_PLUGIN_SANITIZED ${TARVOKU_PLUGIN_SANITIZED} CACHE INTERNAL "")

# cmake --install BUILD --component plugins puts both packages where hosts
# look for the user's plug-ins, replacing (never merging into) what an older
# build left there. A cross build has no user of its own here: its folders
# are relative to the install prefix (which it must be given), laid out as
# on the target's system drive or in its plug-in folders.
if(APPLE)
  set(clap_user_dir "$ENV{HOME}/Library/Audio/Plug-Ins/CLAP")
  set(vst3_user_dir "$ENV{HOME}/Library/Audio/Plug-Ins/VST3")
  set(clap_cross_dir "Library/Audio/Plug-Ins/CLAP")
  set(vst3_cross_dir "Library/Audio/Plug-Ins/VST3")
elseif(WIN32)
  set(clap_user_dir "$ENV{LOCALAPPDATA}/Programs/Common/CLAP")
  set(vst3_user_dir "$ENV{LOCALAPPDATA}/Programs/Common/VST3")
  set(clap_cross_dir "Common Files/CLAP")  # the prefix standing for C:/Program Files
  set(vst3_cross_dir "Common Files/VST3")
else()
  set(clap_user_dir "$ENV{HOME}/.clap")
  set(vst3_user_dir "$ENV{HOME}/.vst3")
  set(clap_cross_dir "lib/clap")
  set(vst3_cross_dir "lib/vst3")
endif()
foreach(kind clap vst3)
  string(TOUPPER ${kind} KIND)
  if(CMAKE_CROSSCOMPILING)
    # A tree configured before cross builds had folders of their own holds
    # this machine's user folder: replaced, as nobody chose it.
    if(TARVOKU_${KIND}_INSTALL_DIR STREQUAL "${${kind}_user_dir}")
      unset(TARVOKU_${KIND}_INSTALL_DIR CACHE)
    endif()
    set(${kind}_install_default "${${kind}_cross_dir}")
  else()
    set(${kind}_install_default "${${kind}_user_dir}")
  endif()
  set(TARVOKU_${KIND}_INSTALL_DIR "${${kind}_install_default}" CACHE PATH
      "Where cmake --install puts the ${KIND} package (relative: under the install prefix)")
endforeach()
get_filename_component(clap_name ${clap_file} NAME)
get_filename_component(vst3_name ${vst3_dir} NAME)
install(CODE "
  foreach(package \"${TARVOKU_CLAP_INSTALL_DIR}/${clap_name}\" \"${TARVOKU_VST3_INSTALL_DIR}/${vst3_name}\")
    if(NOT IS_ABSOLUTE \"\${package}\")
      set(package \"\${CMAKE_INSTALL_PREFIX}/\${package}\")
    endif()
    file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${package}\")
  endforeach()"
  COMPONENT plugins)
if(APPLE)
  install(DIRECTORY ${clap_file} DESTINATION "${TARVOKU_CLAP_INSTALL_DIR}" COMPONENT plugins USE_SOURCE_PERMISSIONS)
else()
  install(PROGRAMS ${clap_file} DESTINATION "${TARVOKU_CLAP_INSTALL_DIR}" COMPONENT plugins)
endif()
install(DIRECTORY ${vst3_dir} DESTINATION "${TARVOKU_VST3_INSTALL_DIR}" COMPONENT plugins USE_SOURCE_PERMISSIONS)

# Windows release form: one zip per package, unpacked as it stands into
# C:\Program Files\Common Files\VST3 or ...\CLAP. Fixed timestamps, so the
# same build gives the same zip.
if(WIN32)
  set(TARVOKU_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
  set(zip_base ${TARVOKU_DIST_DIR}/Tarvo-Ku-${PROJECT_VERSION}-windows-${tarvoku_arch})
  add_custom_command(OUTPUT ${zip_base}-vst3.zip ${zip_base}-clap.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVOKU_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_base}-vst3.zip --format=zip "--mtime=2000-01-01 00:00:00 UTC"
            Tarvo-Ku.vst3
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_base}-clap.zip --format=zip "--mtime=2000-01-01 00:00:00 UTC"
            Tarvo-Ku.clap
    WORKING_DIRECTORY ${TARVOKU_PLUGINS_DIR}
    DEPENDS tarvoku_plugin ${moduleinfo}
    COMMENT "Zipping the Windows packages"
    VERBATIM)
  add_custom_target(tarvoku_plugin_zips ALL DEPENDS ${zip_base}-vst3.zip ${zip_base}-clap.zip)
endif()
