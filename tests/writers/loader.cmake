# A parser module that lacks STREAM_PARSER_Reset, for the loader's tests.
add_library(test_parser_without_reset SHARED ${CMAKE_CURRENT_LIST_DIR}/ParserWithoutReset.cpp)
pexa_warnings(test_parser_without_reset)

pexa_test(NAME test_parser_module_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParserModuleLoaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RelativeNamesDuringLoadTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TempDirectory.h
  LIBS pexa_core)
add_dependencies(test_parser_module_loader test_parser_without_reset streamreader)
target_compile_definitions(test_parser_module_loader PRIVATE
  PARSER_MODULE_FILE="${PEXA_HOST_DRIVE}$<TARGET_FILE:streamreader>"
  PARSER_WITHOUT_RESET_FILE="${PEXA_HOST_DRIVE}$<TARGET_FILE:test_parser_without_reset>")
