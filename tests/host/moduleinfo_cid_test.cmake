# cmake -DMODULEINFO_CMAKE=<plugin/src/vst3/moduleinfo.cmake> -P this file
# moduleinfo.json spells a class ID as its 16 bytes in order, upper-case hex,
# whatever the platform, and refuses an ID of any other length.
include(${MODULEINFO_CMAKE})

# "TarvoKuBeatMach1" is 54 61 72 76 6F 4B 75 42 65 61 74 4D 61 63 68 31.
set(cases
  "TarvoKuBeatMach1|546172766F4B75426561744D61636831"
  "0123456789ABCDEF|30313233343536373839414243444546"
  "~}|{zyxwvutsrqpo|7E7D7C7B7A797877767574737271706F")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" split REVERSE)
  string(SUBSTRING "${case}" 0 ${split} bytes)
  math(EXPR at "${split} + 1")
  string(SUBSTRING "${case}" ${at} -1 expected)
  tarvoku_vst3_cid_hex("${bytes}" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "\"${bytes}\": got ${got}, expected ${expected}")
  endif()
endforeach()
