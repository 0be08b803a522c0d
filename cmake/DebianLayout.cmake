# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the installed tree before the
# Debian package is packed: Debian's layout for libraries loaded as a
# plug-in. The three libraries and the parser module copy (SDK/LUMAR) move to
# the private folder usr/lib/<multiarch>/pexa-adapter/, the pkg-config and
# CMake files below usr/lib/<multiarch>/ with their paths to it, and the man
# page is compressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT EXISTS "${usr}/lib/libPexaAdapter.so")
  message(FATAL_ERROR "DebianLayout: no usr/lib/libPexaAdapter.so below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
set(private "${usr}/${CPACK_PEXA_PRIVATE_DIR}")
get_filename_component(multiarch "${private}" DIRECTORY)
file(MAKE_DIRECTORY "${private}")
foreach(entry libPexaAdapter.so libNetSDK.so libStreamReaderModule.so SDK)
  file(RENAME "${usr}/lib/${entry}" "${private}/${entry}")
endforeach()

file(REMOVE_RECURSE "${usr}/lib/pkgconfig" "${usr}/lib/cmake/PexaAdapter/PexaAdapterConfig.cmake")
file(MAKE_DIRECTORY "${multiarch}/pkgconfig" "${multiarch}/cmake")
file(COPY "${CPACK_PEXA_DEBIAN_FILES}/pexa-adapter.pc" DESTINATION "${multiarch}/pkgconfig")
file(RENAME "${usr}/lib/cmake/PexaAdapter" "${multiarch}/cmake/PexaAdapter")
file(COPY "${CPACK_PEXA_DEBIAN_FILES}/PexaAdapterConfig.cmake" DESTINATION "${multiarch}/cmake/PexaAdapter")
file(REMOVE_RECURSE "${usr}/lib/cmake")

# gzip -9n: no name or time stamp in the header, as Debian's tools compress.
file(GLOB pages "${usr}/share/man/man*/*.[0-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
