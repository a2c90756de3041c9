# A cross build installs only where it is told: under a prefix given when
# configuring or installing (cmake --install BUILD --prefix DIR) or below
# DESTDIR. Its default prefix, and user folders read from this machine's
# environment, are the build machine's, not the target's: an install into
# them stops before it writes anything.
# (A tree configured before this rule holds CMake's default of a Unix
# build machine with nothing to say whether it was chosen: taken as not.)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR (NOT DEFINED TARVOKU_UNCHOSEN_INSTALL_PREFIX AND
   CMAKE_HOST_UNIX AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(TARVOKU_UNCHOSEN_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL
      "the install prefix of a cross build that nobody chose")
endif()
if(DEFINED TARVOKU_UNCHOSEN_INSTALL_PREFIX)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND CMAKE_INSTALL_PREFIX STREQUAL \"${TARVOKU_UNCHOSEN_INSTALL_PREFIX}\")
      message(FATAL_ERROR \"this is a cross build for ${CMAKE_SYSTEM_NAME}: it installs only under a \"
        \"prefix or DESTDIR you name (cmake --install BUILD --prefix DIR, or DESTDIR=DIR), \"
        \"never into this machine's \${CMAKE_INSTALL_PREFIX}\")
    endif()" ALL_COMPONENTS)
endif()
