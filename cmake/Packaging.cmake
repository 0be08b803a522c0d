# Packages of the installed tree (cmake/Install.cmake), made by
# `cpack --config build/CPackConfig.cmake` or `cmake --build build --target package`:
# a Debian package on Linux; on Windows a ZIP of the installed folder
# (pexa-adapter-<version>-win32/bin/ with every DLL the programs need).
set(CPACK_PACKAGE_NAME pexa-adapter)
set(CPACK_PACKAGE_VENDOR "Pexa adapter developers")
set(CPACK_PACKAGE_CONTACT "Pexa adapter developers <pexa-adapter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Device adapter library for network video recorders and cameras, with the pexa client")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY PexaAdapter)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The Qt 6 core library and the C/C++ runtime, found by dpkg-shlibdeps; the
# adapter's own libraries are found beside each other in the run directory.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PEXA_RUN_DIR} ${PEXA_RUN_DIR}/standard)
# Debian's layout, made from the installed tree before it is packed.
if(NOT WIN32)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake)
  set(CPACK_PEXA_PRIVATE_DIR ${PEXA_DEBIAN_PRIVATE_DIR})
  set(CPACK_PEXA_DEBIAN_FILES ${CMAKE_BINARY_DIR}/debian)
endif()

include(CPack)
