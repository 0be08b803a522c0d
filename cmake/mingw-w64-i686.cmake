# Cross-builds for 32-bit Windows with Debian's MinGW-w64 tool chain. The
# -posix compilers are called by name: only they have std::thread and
# std::mutex, and update-alternatives prefers the -win32 ones.
# PEXA_WIN32_PREFIX: the folder holding Qt and GoogleTest built for MinGW.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT PEXA_WIN32_PREFIX AND DEFINED ENV{PEXA_WIN32_PREFIX})
  set(PEXA_WIN32_PREFIX "$ENV{PEXA_WIN32_PREFIX}")
endif()
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEXA_WIN32_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${PEXA_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PEXA_DLLTOOL i686-w64-mingw32-dlltool)
