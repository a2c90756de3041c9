# Fails when an object of the eight-lane kernels defines a weak or unique
# symbol: an inline function or template instance compiled for AVX2 there
# could be the copy the linker keeps for every caller, and fault on a
# processor without AVX2.
#   cmake -DNM=nm -DOBJECTS="a.o;b.o" -P wide_objects_check.cmake
# An empty list fails too: a check that reads nothing proves nothing.
if(NOT OBJECTS)
  message(FATAL_ERROR "no objects to check")
endif()
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WwVvu] [^\n]*" shared "${symbols}")
  if(shared)
    list(JOIN shared "\n  " listed)
    message(FATAL_ERROR "${object} shares code with other units:\n  ${listed}")
  endif()
  string(REGEX MATCHALL " T " exported "${symbols}")
  if(NOT exported)
    message(FATAL_ERROR "${object} defines no kernel")
  endif()
endforeach()
