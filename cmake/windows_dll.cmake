# KORVANE.DLL: the exports under their plain names with the standard calling
# convention, and an import library with which C and C++ callers still link.
#
# The compiler decorates every __stdcall function (_GetDeviceStatus@8). The
# linker is given a .def file of the decorated names and --kill-at, so the DLL
# exports them undecorated; the import library is made apart with dlltool -k,
# because the one the linker writes with --kill-at has lost the decorations a
# caller's object files look for.
#
# The decorated names come from the compiled export objects themselves (those of
# korvane_static: the same sources, built the same way), so the .def file in the
# source tree stays a plain list of names.

set(KORVANE_PLAIN_DEF ${PROJECT_SOURCE_DIR}/exports/korvane.def)
set(KORVANE_DECORATED_DEF ${CMAKE_CURRENT_BINARY_DIR}/korvane-decorated.def)

add_custom_command(
  OUTPUT ${KORVANE_DECORATED_DEF}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DARCHIVE=$<TARGET_FILE:korvane_static>
          -DPLAIN_DEF=${KORVANE_PLAIN_DEF} -DOUTPUT=${KORVANE_DECORATED_DEF} -DLIBRARY=KORVANE.DLL
          -P ${PROJECT_SOURCE_DIR}/cmake/decorate_def.cmake
  DEPENDS korvane_static ${KORVANE_PLAIN_DEF} ${PROJECT_SOURCE_DIR}/cmake/decorate_def.cmake
  COMMENT "Decorated export list for KORVANE.DLL"
  VERBATIM)
add_custom_target(korvane_decorated_def DEPENDS ${KORVANE_DECORATED_DEF})
add_dependencies(korvane korvane_decorated_def)

set_target_properties(korvane PROPERTIES
  PREFIX ""
  OUTPUT_NAME KORVANE
  SUFFIX ".DLL"
  IMPORT_PREFIX "lib"
  IMPORT_SUFFIX ".dll.a"
  LINK_DEPENDS ${KORVANE_DECORATED_DEF})
target_link_options(korvane PRIVATE -static -Wl,--kill-at ${KORVANE_DECORATED_DEF})

# The import library the linker wrote is replaced by dlltool's, which keeps the
# decorated symbols a caller links against and points them at the plain names.
add_custom_command(TARGET korvane POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -d ${KORVANE_DECORATED_DEF} -D KORVANE.DLL -l $<TARGET_LINKER_FILE:korvane>
  VERBATIM)
