pexa_test(NAME test_writers_plain
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlainWriterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlainWriterPipeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PlainWriterFrames.h ${CMAKE_CURRENT_LIST_DIR}/ScriptedFileIo.h
          ${CMAKE_CURRENT_LIST_DIR}/TempDirectory.h
  LIBS avi_test_support)
