# Installs a build tree into a fresh directory and checks that exactly the
# program, the client library's package and the documentation arrive, in
# the usual places.
#
#   cmake -DBUILD_DIR=build -DPREFIX=dir -DEXE=handover -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  "bin/${EXE}"
  "include/handover/client.h"
  "include/handover/client.hpp"
  "lib/cmake/handover/handoverConfig.cmake"
  "lib/cmake/handover/handoverConfigVersion.cmake"
  "lib/cmake/handover/handoverTargets.cmake"
  "lib/libhandover_client.a"
  "lib/libhandover_contract.a"
  "lib/libhandover_os.a"
  "lib/libhandover_rtl.a"
  "share/doc/handover/CHANGELOG.md"
  "share/doc/handover/LICENSE"
  "share/doc/handover/README.md"
  "share/doc/handover/design.md")
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
# The client library's package has one targets file per build type.
list(FILTER found EXCLUDE REGEX "^lib/cmake/handover/handoverTargets-[a-z]+\\.cmake$")
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_text "${found}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "installed:\n  ${found_text}\nexpected:\n  ${expected_text}")
endif()
execute_process(COMMAND test -x "${PREFIX}/bin/${EXE}" RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "bin/${EXE} is not executable")
endif()
message(STATUS "installed: ${found}")
