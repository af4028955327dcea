# What `cmake --install` puts where, under the usual GNU folders: the shared
# library with its soname, the header, korvane.pc, the CMake package
# (find_package(Korvane CONFIG) -> Korvane::korvane), the programs, the man
# pages, and Brenlow's desktop entry and icon. Components: runtime,
# development, programs, tool (the Debian packages follow them).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same name for a project that adds this tree with add_subdirectory and for
# one that finds the installed package.
add_library(Korvane::korvane ALIAS korvane)
target_include_directories(korvane PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                          $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(korvane PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/korvane.h)

install(TARGETS korvane EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(korvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)
install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${korvane_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake INSTALL_DESTINATION ${korvane_cmake_dir})
# 0.x releases only add: a caller built against 0.2 runs on any later 0.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake ${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  DESTINATION ${korvane_cmake_dir} COMPONENT development)

# korvane.pc finds its prefix from where it lies, so a staged or moved tree works too.
file(RELATIVE_PATH korvane_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(KORVANE_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(KORVANE_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/korvane.pc.in ${PROJECT_BINARY_DIR}/korvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The programs that do not link the library tell its version as built with it.
foreach(program korvane-emu brenlow)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE KORVANE_VERSION_TEXT="${PROJECT_VERSION}")
  endif()
endforeach()

# The programs find the library beside their own prefix, wherever it was installed.
file(RELATIVE_PATH korvane_bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
foreach(program korvane_cli korvane-emu korvane-service)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${korvane_bin_to_lib}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()
set(korvane_man_dir ${PROJECT_SOURCE_DIR}/docs/man)
install(FILES ${korvane_man_dir}/korvane.1 ${korvane_man_dir}/korvane-emu.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES ${korvane_man_dir}/korvane.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# The service: its manual, its OpenAPI document and the systemd template unit (one instance
# per device), which names the program where it is installed.
if(TARGET korvane-service)
  install(FILES ${korvane_man_dir}/korvane-service.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/openapi.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/korvane-service
    COMPONENT programs)
  # Made at install time, so that the prefix given to `cmake --install` (or CPack's) is the one named.
  install(CODE "set(KORVANE_SERVICE_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvane-service\")
    configure_file(\"${PROJECT_SOURCE_DIR}/service/korvane-service@.service.in\"
                   \"${PROJECT_BINARY_DIR}/korvane-service@.service\" @ONLY)" COMPONENT programs)
  install(FILES ${PROJECT_BINARY_DIR}/korvane-service@.service DESTINATION lib/systemd/system COMPONENT programs)
endif()

if(TARGET brenlow)
  install(TARGETS brenlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tool/brenlow.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tool/brenlow.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tool)
  install(FILES ${korvane_man_dir}/brenlow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
