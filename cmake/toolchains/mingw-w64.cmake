# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix: GCC 12
# with the POSIX thread model, so std::thread and std::mutex work through winpthreads).
#   cmake -S . -B build-win --toolchain cmake/toolchains/mingw-w64.cmake
# The toolchain's own Windows headers and libraries live in its sysroot; programs and
# libraries are looked up there only, headers there and in the folders a project names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMOTH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMOTH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOTH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOTH_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMOTH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/../windows_target.cmake)
list(TRANSFORM VELMOTH_WINDOWS_DEFINITIONS PREPEND -D OUTPUT_VARIABLE _velmoth_defs)
string(JOIN " " _velmoth_flags ${_velmoth_defs} ${VELMOTH_WINDOWS_COMPILE_OPTIONS})
set(CMAKE_C_FLAGS_INIT "${_velmoth_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_velmoth_flags}")
# Self-contained executables: the GCC, C++ and winpthreads runtimes linked in, so a test runs
# under Wine (or on Windows) without the toolchain's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
