pexa_test(NAME test_platform_seams
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformSeamsTest.cpp
  LIBS pexa_core)
add_dependencies(test_platform_seams streamreader)
target_compile_definitions(test_platform_seams PRIVATE PARSER_MODULE_FILE="${PEXA_HOST_DRIVE}$<TARGET_FILE:streamreader>")
