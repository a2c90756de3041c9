# cmake -DMODULEINFO_CMAKE=<plugin/src/vst3/moduleinfo.cmake> -P this file
# The class ID spellings moduleinfo.json needs on each kind of platform.
include(${MODULEINFO_CMAKE})

# "TarvoKuBeatMach1" is 54 61 72 76 6F 4B 75 42 65 61 74 4D 61 63 68 31.
# A COM GUID reads its first four bytes as one little-endian word
# (0x76726154), the next two pairs as 16-bit words (0x4B6F, 0x4275), and
# prints the last eight bytes as they stand.
set(cases
  "TarvoKuBeatMach1|OFF|546172766F4B75426561744D61636831"
  "TarvoKuBeatMach1|ON|767261544B6F42756561744D61636831"
  "0123456789ABCDEF|OFF|30313233343536373839414243444546"
  "0123456789ABCDEF|ON|33323130353437363839414243444546")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 bytes)
  list(GET fields 1 com)
  list(GET fields 2 expected)
  tarvoku_vst3_cid_hex("${bytes}" ${com} got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "\"${bytes}\" (COM order ${com}): got ${got}, expected ${expected}")
  endif()
endforeach()
