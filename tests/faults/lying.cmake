# Device data that lies, fed into every path of the adapter through its
# exports: stream frames and positions, records, counts, names and channels.
pexa_test(NAME test_faults_lying_device
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LyingStreamTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LyingRecordsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LyingStreams.h
  LIBS avi_test_support streamformat)
# The AVI writer loads the parser module from SDK/LUMAR below the run directory.
add_dependencies(test_faults_lying_device streamreader)
