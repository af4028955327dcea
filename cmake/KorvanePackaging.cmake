# Debian packages with CPack (`cpack -G DEB` in the build folder), one per
# install component: libkorvane0 (the shared library), libkorvane-dev (header,
# korvane.pc, CMake package, korvane(3)), korvane-tools (korvane, korvane-emu),
# brenlow (the Qt service tool). System libraries are found by dpkg-shlibdeps;
# the packages among themselves require this very version.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library of this build, for dpkg-shlibdeps to find what the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

set(korvane_exact "(= ${PROJECT_VERSION})")
set(CPACK_COMPONENTS_ALL runtime development programs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkorvane0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Korvane driver library for the electronic fiscal signature device
The shared library: serial line and SDNP links, device commands, signing
flows with the signature archive, Z closures and recovery.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkorvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkorvane0 ${korvane_exact}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Korvane driver library: development files
The C header korvane.h, korvane.pc for pkg-config, the CMake package
(find_package(Korvane CONFIG), Korvane::korvane) and korvane(3).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME korvane-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libkorvane0 ${korvane_exact}")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Korvane command-line tool and virtual signature device
korvane drives the device from the command line, one subcommand per library
call, with JSON output; korvane-emu is a virtual device on a pseudo-terminal
and on SDNP.")

if(TARGET brenlow)
  list(APPEND CPACK_COMPONENTS_ALL tool)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME brenlow)
  # Brenlow loads the library at run time, which dpkg-shlibdeps cannot see.
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libkorvane0 ${korvane_exact}")
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "Service tool for the electronic fiscal signature device
Brenlow (Qt 6) reads the device's identity and clock, prints Z reports,
closes a signature block left open, edits the printed header and reads the
whole fiscal memory.")
endif()

include(CPack)
