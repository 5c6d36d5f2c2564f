# Cross build for Windows x86_64 (64-bit) with Debian's MinGW-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SONDREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(SONDREL_MINGW_WINE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
