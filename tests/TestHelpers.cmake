# pexa_test(NAME <name> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest program into the run directory and registers its cases
# with CTest; tests run in the run directory (SDK/LUMAR lies below it).
function(pexa_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  pexa_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${PEXA_RUN_DIR}
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
