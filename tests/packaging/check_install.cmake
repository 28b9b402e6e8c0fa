# Installs a build tree into a fresh directory and checks that exactly the
# program, the client library (shared and static, with its pkg-config files
# and CMake package) and the documentation arrive, in the usual places.
#
#   cmake -DBUILD_DIR=build -DPREFIX=dir -DEXE=handover -DPUBLISH=handover-publish
#         -DVERSION=1.1.0 -DMAJOR=1 -P check_install.cmake
#
# With -DSOURCE_DIR=dir it first builds the README's `--target handover`
# alone into BUILD_DIR, a tree of its own: that too must install completely.
cmake_minimum_required(VERSION 3.25)

if(SOURCE_DIR)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
                          -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target handover -j4
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building --target handover failed:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  "bin/${EXE}"
  "bin/${PUBLISH}"
  "include/handover/client.h"
  "include/handover/client.hpp"
  "include/handover/release.h"
  "include/handover/version.h"
  "lib/cmake/handover/handoverConfig.cmake"
  "lib/cmake/handover/handoverConfigVersion.cmake"
  "lib/cmake/handover/handoverTargets.cmake"
  "lib/libhandover_client.a"
  "lib/pkgconfig/handover-client-shared.pc"
  "lib/pkgconfig/handover-client.pc"
  "share/doc/handover/CHANGELOG.md"
  "share/doc/handover/LICENSE"
  "share/doc/handover/README.md"
  "share/doc/handover/docs/client-design.md"
  "share/doc/handover/docs/client-library.md"
  "share/doc/handover/docs/design.md"
  "share/doc/handover/docs/development.md"
  "share/doc/handover/docs/protocol.md"
  "share/doc/handover/docs/publishing.md"
  "share/doc/handover/docs/release-format.md"
  "share/handover/python/handover_client.py")
# The shared library: the DLL with its import libraries for MinGW and MSVC,
# or the library with its soname and link name.
if(EXE MATCHES "\\.exe$")
  list(APPEND expected "bin/handover_client.dll" "lib/handover_client.lib"
    "lib/libhandover_client.dll.a")
else()
  list(APPEND expected "lib/libhandover_client.so" "lib/libhandover_client.so.${MAJOR}"
    "lib/libhandover_client.so.${VERSION}")
endif()
list(SORT expected)
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
# The client library's package has one targets file per build type.
list(FILTER found EXCLUDE REGEX "^lib/cmake/handover/handoverTargets-[a-z]+\\.cmake$")
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_text "${found}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "installed:\n  ${found_text}\nexpected:\n  ${expected_text}")
endif()
foreach(program "${EXE}" "${PUBLISH}")
  execute_process(COMMAND test -x "${PREFIX}/bin/${program}" RESULT_VARIABLE not_executable)
  if(NOT not_executable EQUAL 0)
    message(FATAL_ERROR "bin/${program} is not executable")
  endif()
endforeach()
message(STATUS "installed: ${found}")
