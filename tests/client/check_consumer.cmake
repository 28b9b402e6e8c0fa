# Installs the build tree and builds examples/ as a project of its own
# against the installed package (find_package(handover CONFIG)), then runs
# its program once.
#
#   cmake -DBUILD_DIR=build -DWORK=dir -DSOURCE=examples -P check_consumer.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/prefix"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/build"
                        "-DCMAKE_PREFIX_PATH=${WORK}/prefix" -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${output}")
endif()
execute_process(COMMAND "${WORK}/build/self_update" RESULT_VARIABLE result)
file(READ "${WORK}/build/outcome.log" log)
if(NOT result EQUAL 0 OR NOT log MATCHES "^finish HANDOVER_OK HANDOVER_NOTHING_PENDING\n$")
  message(FATAL_ERROR "the consumer's program: exit ${result}, log: ${log}")
endif()
message(STATUS "examples/ built against the installed package and ran")
