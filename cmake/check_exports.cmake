# The DLL's export table, as `objdump -p` prints it, holds exactly the names of
# exports/korvane.def, undecorated; and the DLL imports only system DLLs (the
# C++ runtime, libgcc and winpthread are linked in).
# Input: OBJDUMP, DLL, PLAIN_DEF.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

file(STRINGS ${PLAIN_DEF} lines)
set(in_exports FALSE)
set(expected "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND NOT name STREQUAL "" AND NOT name MATCHES "^;")
    list(APPEND expected ${name})
  endif()
endforeach()

# "[Ordinal/Name Pointer] Table" lists one "[   n] Name" line per exported name.
# Brackets are dropped before the text becomes a CMake list, which would not
# split inside them.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]*" "" table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" exported "${table}")
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
list(LENGTH expected expected_count)
list(LENGTH exported exported_count)

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(foreign "")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|user32|oleaut32|wsock32|ws2_32|msvcrt|advapi32)\\.dll$")
    list(APPEND foreign ${dll})
  endif()
endforeach()

message(STATUS "${exported_count} names exported, ${expected_count} listed; imports: ${imports}")
if(missing OR extra OR foreign OR NOT exported_count EQUAL expected_count)
  message(FATAL_ERROR "Export table differs from exports/korvane.def.\n"
                      "  missing: ${missing}\n  not listed: ${extra}\n  non-system imports: ${foreign}")
endif()
