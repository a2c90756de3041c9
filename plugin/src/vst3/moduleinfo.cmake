# How moduleinfo.json spells a class ID: the 16 bytes in hex, two upper-case
# digits each, in order. The factory lays the bytes out so that hosts on
# every platform print exactly this (see class_id_for_hosts), so one
# spelling serves Windows, macOS and Linux alike.
function(tarvoku_vst3_cid_hex bytes out_var)
  string(HEX "${bytes}" hex)
  string(TOUPPER "${hex}" hex)
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 32)
    message(FATAL_ERROR "a class ID has 16 bytes, not \"${bytes}\"")
  endif()
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

# Reads each one-line `inline constexpr std::string_view kKey = "value";` of a
# header into TARVOKU_Key in the caller's scope, and re-runs CMake when the
# header changes: moduleinfo.json is filled from the identity headers the
# code itself uses.
function(tarvoku_read_identity header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines REGEX "^inline constexpr std::string_view k[A-Za-z0-9]+ = \"[^\"]*\";")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "k([A-Za-z0-9]+) = \"([^\"]*)\"" matched "${line}")
    set(TARVOKU_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endforeach()
endfunction()
