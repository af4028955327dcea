# Writes the .def file the Windows linker gets: every name of the plain export
# list with the decoration the compiler gave it (Name@bytes of arguments).
# Input: NM, ARCHIVE (objects defining the exports), PLAIN_DEF, OUTPUT, LIBRARY.
execute_process(COMMAND ${NM} --defined-only -g ${ARCHIVE} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()

file(STRINGS ${PLAIN_DEF} lines)
set(in_exports FALSE)
set(out "; Generated from exports/korvane.def; linked with --kill-at.\nLIBRARY \"${LIBRARY}\"\nEXPORTS\n")
set(missing "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "EXPORTS")
    set(in_exports TRUE)
    continue()
  endif()
  if(NOT in_exports OR name STREQUAL "" OR name MATCHES "^;")
    continue()
  endif()
  # i686: a leading underscore, the name, '@' and the bytes the callee pops.
  if(symbols MATCHES "[ \t]T _${name}@([0-9]+)\n")
    string(APPEND out "  ${name}@${CMAKE_MATCH_1}\n")
  else()
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  # Exports whose code is not in the tree yet; the export check reports them.
  message(WARNING "No __stdcall definition for: ${missing}")
endif()
file(WRITE ${OUTPUT} "${out}")
