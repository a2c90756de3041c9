# How moduleinfo.json spells a class ID: the 16 bytes in hex, two upper-case
# digits each. Hosts read the string the way their platform prints a class
# ID: the bytes in order, except on Windows, where the first eight bytes are
# a COM GUID (a little-endian 32-bit word and two little-endian 16-bit
# words) and so appear in the order 3 2 1 0 5 4 7 6.
function(tarvoku_vst3_cid_hex bytes com_order out_var)
  string(HEX "${bytes}" hex)
  string(TOUPPER "${hex}" hex)
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 32)
    message(FATAL_ERROR "a class ID has 16 bytes, not \"${bytes}\"")
  endif()
  if(com_order)
    set(head "")
    foreach(byte 3 2 1 0 5 4 7 6)
      math(EXPR at "${byte} * 2")
      string(SUBSTRING "${hex}" ${at} 2 digits)
      string(APPEND head "${digits}")
    endforeach()
    string(SUBSTRING "${hex}" 16 16 tail)
    set(hex "${head}${tail}")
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
