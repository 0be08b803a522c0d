# Paths of the build host compiled into tests: under Wine the host's root is
# drive Z:, and a path without a drive would be taken on the current one.
if(WIN32)
  set(PEXA_HOST_DRIVE "Z:")
else()
  set(PEXA_HOST_DRIVE "")
endif()

# The headers nearly every test program reads (GoogleTest, Qt Core's common
# classes, the standard library's), compiled once into a precompiled header
# that the test programs reuse: parsing them was about a third of compiling a
# test file. The programs' options must match the header's (CMake makes a
# mismatch an error). Off for MinGW, where loading the header cost as much as
# it saved; PEXA_TEST_PRECOMPILED_HEADER=OFF turns it off elsewhere.
if(WIN32)
  set(pexa_test_precompiled_default OFF)
else()
  set(pexa_test_precompiled_default ON)
endif()
option(PEXA_TEST_PRECOMPILED_HEADER "Test programs share a precompiled header" ${pexa_test_precompiled_default})
function(pexa_test_precompiled_header)
  if(NOT PEXA_TEST_PRECOMPILED_HEADER)
    return()
  endif()
  add_library(pexa_test_precompiled STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.cpp)
  target_link_libraries(pexa_test_precompiled PUBLIC GTest::gmock GTest::gtest Qt6::Core Threads::Threads)
  target_precompile_headers(pexa_test_precompiled PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <QByteArray> <QDir> <QFile> <QFileInfo> <QString> <QStringList> <QTemporaryDir>
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <sstream> <string> <thread> <vector>)
  pexa_warnings(pexa_test_precompiled)
  pexa_test_windows_shims(pexa_test_precompiled)
endfunction()

# pexa_test_use_precompiled_header(<target>)
function(pexa_test_use_precompiled_header target)
  if(TARGET pexa_test_precompiled)
    target_link_libraries(${target} PRIVATE GTest::gmock Qt6::Core)
    target_precompile_headers(${target} REUSE_FROM pexa_test_precompiled)
  endif()
endfunction()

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
  pexa_test_use_precompiled_header(${T_NAME})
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
