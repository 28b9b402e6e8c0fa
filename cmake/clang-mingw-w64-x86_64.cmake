# Cross build of the Windows executable with Debian's clang and lld, against
# the MinGW-w64 headers and libraries and the C++ library of MinGW-w64's GCC
# (posix thread model, as in the GCC build).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)

# Debian's clang does not find the C++ library of the GCC cross compiler by
# itself: ask that compiler where it lives.
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
set(cxx_include "${gcc_dir}/include/c++")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections -isystem ${cxx_include} -isystem ${cxx_include}/x86_64-w64-mingw32 -isystem ${cxx_include}/backward")
# Static runtime: the executable needs no DLL beyond the system's. The GCC
# driver adds the thread library by itself; clang's does not.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -L${gcc_dir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -static -L${gcc_dir}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
