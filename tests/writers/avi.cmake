pexa_test(NAME test_writers_avi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AviWriterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AviWriterPeerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviWriterDiskFullTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OpenWritersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviWriterPipeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AviWriterFrames.h
  LIBS avi_test_support streamformat)
# The writers load the parser module from SDK/LUMAR below the run directory.
add_dependencies(test_writers_avi streamreader)
