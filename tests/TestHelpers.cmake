# Paths of the build host compiled into tests: under Wine the host's root is
# drive Z:, and a path without a drive would be taken on the current one.
if(WIN32)
  set(PEXA_HOST_DRIVE "Z:")
else()
  set(PEXA_HOST_DRIVE "")
endif()

# pexa_test(NAME <name> SOURCES <files...> LIBS <libs...> [COST <seconds>])
# Builds one GoogleTest program into the run directory and registers its cases
# with CTest; tests run in the run directory (SDK/LUMAR lies below it). COST,
# the seconds a case takes, makes CTest start the long cases first, so that
# they do not end a parallel run alone.
# On Windows a program of PEXA_WINDOWS_LEFT_OUT_PROGRAMS is not built, a
# source file of PEXA_WINDOWS_LEFT_OUT_SOURCES is not compiled, and cases of
# PEXA_WINDOWS_LEFT_OUT_CASES are not registered (WindowsLeftOut.cmake).
function(pexa_test)
  cmake_parse_arguments(T "" "NAME;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  set(filter "*")
  if(WIN32)
    if(T_NAME IN_LIST PEXA_WINDOWS_LEFT_OUT_PROGRAMS)
      return()
    endif()
    foreach(source ${T_SOURCES})
      get_filename_component(file ${source} NAME)
      if(file IN_LIST PEXA_WINDOWS_LEFT_OUT_SOURCES)
        list(REMOVE_ITEM T_SOURCES ${source})
      endif()
    endforeach()
    if(PEXA_WINDOWS_LEFT_OUT_CASES)
      list(JOIN PEXA_WINDOWS_LEFT_OUT_CASES ":" cases)
      set(filter "-${cases}")
    endif()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  pexa_warnings(${T_NAME})
  pexa_test_windows_shims(${T_NAME})
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${PEXA_RUN_DIR} TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 COST ${T_COST})
endfunction()

# The POSIX calls the tests use, for the Windows build (support/WindowsShims.h).
function(pexa_test_windows_shims target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/WindowsShims.h)
  endif()
endfunction()

# pexa_test_per_code_page(<program> <case>)
# Windows: registers the GoogleTest case once per ANSI code page, each in a
# process of its own, as <case>.cp1252 and <case>.cp936. The Wine wrapper
# takes the code page from PEXA_WINE_LANG (C.UTF-8 gives 1252, zh_CN.UTF-8
# 936); a program started under Wine keeps its parent's code page. The case
# reads PEXA_TEST_CODE_PAGE to check that it got the one asked for.
function(pexa_test_per_code_page program case)
  foreach(entry "1252=C.UTF-8" "936=zh_CN.UTF-8")
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 codepage)
    list(GET entry 1 lang)
    add_test(NAME ${case}.cp${codepage} COMMAND ${program} --gtest_filter=${case} WORKING_DIRECTORY ${PEXA_RUN_DIR})
    set_tests_properties(${case}.cp${codepage} PROPERTIES TIMEOUT 300
      ENVIRONMENT "PEXA_WINE_LANG=${lang};PEXA_TEST_CODE_PAGE=${codepage}" FAIL_REGULAR_EXPRESSION "SKIPPED")
  endforeach()
endfunction()
