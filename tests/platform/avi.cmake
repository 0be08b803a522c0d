# Test support shared with tests/writers: fixtures, peer tools, a reader of
# AVI structure, a feed of the fixtures through the RIFF/AVI layer, and a
# small file system for disk-full cases.
set(avi_test_support_sources
  ${CMAKE_CURRENT_LIST_DIR}/AviTestMedia.cpp ${CMAKE_CURRENT_LIST_DIR}/AviTestMedia.h
  ${CMAKE_CURRENT_LIST_DIR}/AviPeerTools.cpp ${CMAKE_CURRENT_LIST_DIR}/AviPeerTools.h
  ${CMAKE_CURRENT_LIST_DIR}/AviPeerProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/AviPeerProcess_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviFileInspector.cpp ${CMAKE_CURRENT_LIST_DIR}/AviFileInspector.h
  ${CMAKE_CURRENT_LIST_DIR}/AviLayerFeed.cpp ${CMAKE_CURRENT_LIST_DIR}/AviLayerFeed.h
  ${CMAKE_CURRENT_LIST_DIR}/AviSmallDisk.cpp ${CMAKE_CURRENT_LIST_DIR}/AviSmallDisk_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AviSmallDisk.h)
pexa_platform_sources(avi_test_support_sources)
add_library(avi_test_support STATIC ${avi_test_support_sources})
pexa_test_windows_shims(avi_test_support)
target_include_directories(avi_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(avi_test_support PUBLIC pexa_core GTest::gtest)
target_compile_definitions(avi_test_support PUBLIC PEXA_FIXTURE_DIR="${PEXA_HOST_DRIVE}${CMAKE_SOURCE_DIR}/tests/fixtures")
pexa_warnings(avi_test_support)

pexa_test(NAME test_platform_avi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AviLayerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviOpenDmlTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviKilledWriterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviDiskFullTest.cpp
  LIBS avi_test_support)
