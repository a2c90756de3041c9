# cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DLIBRARY=<Tarvo-Ku.clap>
#       -DCOPY=<Tarvo-Ku.vst3 binary> -DPROGRAM=<tarvo-ku.exe> -P this file
# Reads the import and export tables from the PE files themselves: the
# plug-in DLL offers exactly its entry points, and neither it nor the
# renderer needs a DLL that a plain Windows lacks (the GCC runtime,
# libstdc++ and winpthreads are linked in).
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
# KERNEL32 and the C runtime; the synchronisation API set (WaitOnAddress)
# is part of every Windows since 8.
set(system_dlls kernel32.dll msvcrt.dll api-ms-win-core-synch-l1-2-0.dll)
set(expected_exports GetPluginFactory InitDll ExitDll bundleEntry bundleExit clap_entry)

function(pe_tables file imports_var exports_var)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${text}")
  set(imports)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: ([^ \r\n]+).*" "\\1" name "${line}")
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  # The name table: a heading at the start of a line, then one line per
  # name, like "\t[   0] clap_entry".
  set(exports)
  string(REGEX MATCH "\n\\[Ordinal/Name Pointer\\] Table\n(\t[^\n]+\n)*" table "${text}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*\n" names "${table}")
  foreach(n IN LISTS names)
    string(REGEX REPLACE "^\t\\[ *[0-9]+\\] ([A-Za-z0-9_]+)\n$" "\\1" n "${n}")
    list(APPEND exports ${n})
  endforeach()
  set(${imports_var} ${imports} PARENT_SCOPE)
  set(${exports_var} ${exports} PARENT_SCOPE)
endfunction()

set(failures)
foreach(file IN ITEMS ${LIBRARY} ${PROGRAM})
  pe_tables(${file} imports exports)
  if(NOT imports)
    list(APPEND failures "${file}: no import table found")
  endif()
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST system_dlls)
      list(APPEND failures "${file} imports ${dll}, which Windows does not ship")
    endif()
  endforeach()
  if(file STREQUAL LIBRARY)
    list(SORT exports)
    set(want ${expected_exports})
    list(SORT want)
    if(NOT exports STREQUAL want)
      list(APPEND failures "${file} exports [${exports}], expected [${want}]")
    endif()
  elseif(exports)
    list(APPEND failures "${file} exports [${exports}]")
  endif()
endforeach()

# Both packages carry the same DLL.
file(SHA256 ${LIBRARY} clap_hash)
file(SHA256 ${COPY} vst3_hash)
if(NOT clap_hash STREQUAL vst3_hash)
  list(APPEND failures "${COPY} differs from ${LIBRARY}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
