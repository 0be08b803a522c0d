set(plain_writer_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/PlainWriterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlainWriterPipeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PipeOutput.cpp ${CMAKE_CURRENT_LIST_DIR}/PipeOutput_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PipeOutput.h ${CMAKE_CURRENT_LIST_DIR}/PlainWriterFrames.h
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedFileIo.h ${CMAKE_CURRENT_LIST_DIR}/TempDirectory.h)
pexa_platform_sources(plain_writer_test_sources)
pexa_test(NAME test_writers_plain SOURCES ${plain_writer_test_sources} LIBS avi_test_support)
