# Cross build for Windows i686 (32-bit) with Debian's MinGW-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SONDREL_MINGW_TRIPLET i686-w64-mingw32)
set(SONDREL_MINGW_WINE wine)

# SSE2 arithmetic instead of the x87 stack, so that floating-point results
# are the same as in the 64-bit and Linux builds.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
