# What `cmake --install` puts below the prefix:
#   lib/libPexaAdapter.so, lib/libNetSDK.so, lib/libStreamReaderModule.so
#   lib/standard/libNetSDK.so              the network library of standard devices
#                                          (netsdk/standard/CMakeLists.txt)
#   lib/SDK/LUMAR/StreamReaderModule.dll   the parser module copy the AVI writer
#                                          loads from <current directory>/SDK/LUMAR
#   include/pexa_adapter.h
#   bin/pexa                               finds the adapter in ../lib
#   lib/pkgconfig/pexa-adapter.pc
#   lib/cmake/PexaAdapter/                 find_package(PexaAdapter): PexaAdapter::PexaAdapter
#   share/pexa-adapter/demo/               the demo device file, its media in media/
#   share/doc/pexa-adapter/                README, the docs, copyright
# Every path inside the installed files is relative to the prefix, so the tree
# can be moved as a whole (RUNPATH $ORIGIN, pcfiledir, CMAKE_CURRENT_LIST_DIR).
# On Windows the DLLs and the SDK/LUMAR copy go to bin/ beside the programs,
# with Qt's core DLL and the MinGW runtime, so that bin/ runs as it is; the
# demo goes to demo/ and the documents to doc/ beside bin/.
# The Debian package rearranges the library folder (cmake/DebianLayout.cmake).
include(CMakePackageConfigHelpers)

set(PEXA_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PexaAdapter)
set(PEXA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# DLLs go where Windows finds them, beside the programs (bin/), and the
# module copy below them.
if(WIN32)
  set(PEXA_LIBRARY_FOLDER ${CMAKE_INSTALL_BINDIR})
else()
  set(PEXA_LIBRARY_FOLDER ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS PexaAdapter netsdk streamreader
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES $<TARGET_FILE:streamreader> DESTINATION ${PEXA_LIBRARY_FOLDER}/SDK/LUMAR
  RENAME StreamReaderModule.dll COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/include/pexa_adapter.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The demo device file names its media relative to itself: installed, they
# sit in media/ beside it.
file(READ ${CMAKE_SOURCE_DIR}/demo/devices.json PEXA_DEMO_DEVICES)
string(REPLACE "\"../tests/fixtures/" "\"media/" PEXA_DEMO_DEVICES "${PEXA_DEMO_DEVICES}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/demo/devices.json CONTENT "${PEXA_DEMO_DEVICES}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/demo/devices.json DESTINATION ${PEXA_DEMO_INSTALL_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/tests/fixtures/h264_704x576_25fps.h264 ${CMAKE_SOURCE_DIR}/tests/fixtures/alaw_8000hz_mono.alaw
  DESTINATION ${PEXA_DEMO_INSTALL_DIR}/media COMPONENT runtime)
# The documents keep the README's relative links (docs/api.md, netsdk/DEVICES.md).
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/copyright
  DESTINATION ${PEXA_DOC_INSTALL_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/docs/api.md ${CMAKE_SOURCE_DIR}/docs/architecture.md
  ${CMAKE_SOURCE_DIR}/docs/stream-format.md ${CMAKE_SOURCE_DIR}/docs/performance.md
  DESTINATION ${PEXA_DOC_INSTALL_DIR}/docs COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/netsdk/DEVICES.md DESTINATION ${PEXA_DOC_INSTALL_DIR}/netsdk COMPONENT runtime)
if(WIN32)
  install(FILES ${PEXA_RUNTIME_DLLS} $<TARGET_FILE:Qt6::Core> DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
  # Beside MinGW's libPexaAdapter.dll.a: the .def and the import library for
  # Microsoft's linker made from it.
  install(FILES ${PEXA_MSVC_IMPORT_LIBRARY} ${CMAKE_SOURCE_DIR}/src/PexaAdapter.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  return()
endif()

# ELF only: the module copy's install step, the pkg-config and CMake files.
# The copy is the build tree's file: drop its build search path (the module
# needs none) and, in a stripping install (--strip, CPack), which strips
# targets only, strip it too.
install(CODE "
  set(module \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/SDK/LUMAR/StreamReaderModule.dll\")
  file(RPATH_REMOVE FILE \"\${module}\")
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT runtime)

# The way back from a folder below the prefix to the prefix itself.
function(pexa_path_to_prefix folder out)
  file(RELATIVE_PATH relative ${CMAKE_INSTALL_PREFIX}/${folder} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" relative "${relative}")
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

set(PEXA_PKGCONFIG_RUNPATH "")
pexa_path_to_prefix(${PEXA_PKGCONFIG_DIR} PEXA_PKGCONFIG_TO_PREFIX)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pexa-adapter.pc.in ${CMAKE_BINARY_DIR}/pexa-adapter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pexa-adapter.pc DESTINATION ${PEXA_PKGCONFIG_DIR} COMPONENT development)

pexa_path_to_prefix(${PEXA_CMAKE_PACKAGE_DIR} PEXA_CMAKE_PACKAGE_TO_PREFIX)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PexaAdapterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/PexaAdapterConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PexaAdapterConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/PexaAdapterConfig.cmake ${CMAKE_BINARY_DIR}/PexaAdapterConfigVersion.cmake
  DESTINATION ${PEXA_CMAKE_PACKAGE_DIR} COMPONENT development)

# The same two files for the Debian package, where the libraries sit in the
# private folder (off the loader's path, so the pkg-config flags carry it as
# a run path) and the files below lib/<multiarch>/.
function(pexa_debian_development_files)
  get_filename_component(multiarch_libdir ${PEXA_DEBIAN_PRIVATE_DIR} DIRECTORY)
  set(CMAKE_INSTALL_LIBDIR ${PEXA_DEBIAN_PRIVATE_DIR})
  file(RELATIVE_PATH PEXA_PKGCONFIG_TO_PREFIX /usr/${multiarch_libdir}/pkgconfig /usr)
  string(REGEX REPLACE "/$" "" PEXA_PKGCONFIG_TO_PREFIX "${PEXA_PKGCONFIG_TO_PREFIX}")
  set(PEXA_PKGCONFIG_RUNPATH " -Wl,-rpath,\${libdir}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pexa-adapter.pc.in ${CMAKE_BINARY_DIR}/debian/pexa-adapter.pc @ONLY)
  file(RELATIVE_PATH PEXA_CMAKE_PACKAGE_TO_PREFIX /usr/${multiarch_libdir}/cmake/PexaAdapter /usr)
  string(REGEX REPLACE "/$" "" PEXA_CMAKE_PACKAGE_TO_PREFIX "${PEXA_CMAKE_PACKAGE_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PexaAdapterConfig.cmake.in
    ${CMAKE_BINARY_DIR}/debian/PexaAdapterConfig.cmake @ONLY)
endfunction()
pexa_debian_development_files()
