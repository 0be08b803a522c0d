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
# Every path inside the installed files is relative to the prefix, so the tree
# can be moved as a whole (RUNPATH $ORIGIN, pcfiledir, CMAKE_CURRENT_LIST_DIR).
# On Windows the DLLs and the SDK/LUMAR copy go to bin/ beside the programs,
# with Qt's core DLL and the MinGW runtime, so that bin/ runs as it is.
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
if(WIN32)
  install(FILES ${PEXA_RUNTIME_DLLS} $<TARGET_FILE:Qt6::Core> DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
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
