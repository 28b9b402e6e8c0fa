# Cross build of the Windows executable with MinGW-w64's GCC.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of Debian's MinGW-w64 lacks. -static links its winpthread in.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# Static runtime: the executable needs no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
