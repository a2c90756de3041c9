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
