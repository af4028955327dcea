# The version is kept once, in include/korvane.h, where callers read it; the
# project, the shared library's file names and the packages take it from there.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/korvane.h korvane_version_lines
     REGEX "^#define KORVANE_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "KORVANE_VERSION_${part} +([0-9]+)" found "${korvane_version_lines}")
  if(NOT found)
    message(FATAL_ERROR "include/korvane.h defines no KORVANE_VERSION_${part}")
  endif()
  set(KORVANE_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(KORVANE_VERSION "${KORVANE_VERSION_MAJOR}.${KORVANE_VERSION_MINOR}.${KORVANE_VERSION_PATCH}")
