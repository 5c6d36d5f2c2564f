# The part of the MinGW-w64 cross toolchains that both targets share; the
# including toolchain file sets CMAKE_SYSTEM_PROCESSOR, SONDREL_MINGW_TRIPLET
# and SONDREL_MINGW_WINE (the name of the target's Wine loader) first.
# The -posix variants use the winpthreads thread model, which std::thread and
# std::mutex need.  Test programs run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest works unchanged.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${SONDREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SONDREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SONDREL_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's folder only; programs from
# the build machine.
# libmikmod comes from scripts/mingw-libmikmod, which builds and caches it.
if(DEFINED ENV{SONDREL_MINGW_CACHE})
  set(SONDREL_MINGW_CACHE $ENV{SONDREL_MINGW_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(SONDREL_MINGW_CACHE $ENV{XDG_CACHE_HOME}/sondrel/mingw)
else()
  set(SONDREL_MINGW_CACHE $ENV{HOME}/.cache/sondrel/mingw)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${SONDREL_MINGW_TRIPLET} ${SONDREL_MINGW_CACHE}/${SONDREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries (zlib from libz-mingw-w64-dev has both kinds) and the
# runtime linked in, so that sondrel.exe runs without any DLL beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian keeps the target's loader in /usr/lib/wine; elsewhere take the one
# on PATH.
find_program(SONDREL_WINE NAMES ${SONDREL_MINGW_WINE} PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SONDREL_WINE NAMES ${SONDREL_MINGW_WINE} wine)
if(SONDREL_WINE)
  # wine-run removes the carriage returns of the program's stdout, which the
  # test-list parser would otherwise take as part of the names.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${SONDREL_WINE})
endif()
