# Faults of the environment, through the exports: the disk filling during a
# download, a device that disconnects, a network library that refuses every
# call.
pexa_test(NAME test_faults_environment
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiskFillingTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DisconnectTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RefusingLibraryTest.cpp
  LIBS avi_test_support streamformat)
target_compile_definitions(test_faults_environment PRIVATE
  NETSDK_FIXTURE_DIR="${PEXA_HOST_DRIVE}${CMAKE_SOURCE_DIR}/tests/fixtures")
