# What both Windows cross builds share: the MinGW-w64 headers and libraries,
# and Wine to run the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages both below the MinGW-w64 root and where CMAKE_PREFIX_PATH names
# them, as an installed handover package for this target is.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests of this build run under Wine, in one prefix per build tree that the
# test fixture wine_prefix creates (tests/e2e/CMakeLists.txt).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wine/prefix")
endif()
