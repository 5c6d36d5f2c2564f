# The audio codec libraries: libvorbisfile decodes the Ogg Vorbis samples of
# SF3 banks (instruments/), libFLAC and libvorbisenc encode the FLAC and Ogg
# output modes (output/).  Natively they come from Debian's -dev packages
# (scripts/install-deps native); the Windows builds link them statically from
# the cache scripts/mingw-codecs fills, built first when missing.  A Windows
# build without them is made with the modes and the SF3 decoder left out
# (compiled out of the tables, with the reason in their messages).
#
# Defines the interface targets sondrel_vorbis_decode, sondrel_vorbis_encode
# and sondrel_flac, each carrying SONDREL_HAVE_VORBIS / SONDREL_HAVE_FLAC
# when the library is there.

function(sondrel_find_codecs)
  find_path(OGG_INCLUDE_DIR ogg/ogg.h)
  find_path(VORBIS_INCLUDE_DIR vorbis/vorbisfile.h)
  find_path(FLAC_INCLUDE_DIR FLAC/stream_encoder.h)
  if(WIN32)
    set(kind_ogg libogg.a)
    set(kind_vorbis libvorbis.a)
    set(kind_vorbisfile libvorbisfile.a)
    set(kind_vorbisenc libvorbisenc.a)
    set(kind_flac libFLAC.a)
  else()
    set(kind_ogg ogg)
    set(kind_vorbis vorbis)
    set(kind_vorbisfile vorbisfile)
    set(kind_vorbisenc vorbisenc)
    set(kind_flac FLAC)
  endif()
  find_library(OGG_LIBRARY NAMES ${kind_ogg})
  find_library(VORBIS_LIBRARY NAMES ${kind_vorbis})
  find_library(VORBISFILE_LIBRARY NAMES ${kind_vorbisfile})
  find_library(VORBISENC_LIBRARY NAMES ${kind_vorbisenc})
  find_library(FLAC_LIBRARY NAMES ${kind_flac})
endfunction()

set(SONDREL_CODEC_VARS OGG_INCLUDE_DIR VORBIS_INCLUDE_DIR FLAC_INCLUDE_DIR OGG_LIBRARY
    VORBIS_LIBRARY VORBISFILE_LIBRARY VORBISENC_LIBRARY FLAC_LIBRARY)
sondrel_find_codecs()
set(codecs_found ON)
foreach(v IN LISTS SONDREL_CODEC_VARS)
  if(NOT ${v})
    set(codecs_found OFF)
  endif()
endforeach()
if(NOT codecs_found AND SONDREL_MINGW_TRIPLET)
  message(STATUS "Building libogg, libvorbis and libFLAC for ${SONDREL_MINGW_TRIPLET} (scripts/mingw-codecs)")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/mingw-codecs ${SONDREL_MINGW_TRIPLET})
  foreach(v IN LISTS SONDREL_CODEC_VARS)
    unset(${v} CACHE)
  endforeach()
  sondrel_find_codecs()
endif()

set(SONDREL_HAVE_VORBIS OFF)
set(SONDREL_HAVE_FLAC OFF)
if(OGG_INCLUDE_DIR AND VORBIS_INCLUDE_DIR AND OGG_LIBRARY AND VORBIS_LIBRARY
   AND VORBISFILE_LIBRARY AND VORBISENC_LIBRARY)
  set(SONDREL_HAVE_VORBIS ON)
endif()
if(FLAC_INCLUDE_DIR AND FLAC_LIBRARY)
  set(SONDREL_HAVE_FLAC ON)
endif()
if(NOT SONDREL_HAVE_VORBIS OR NOT SONDREL_HAVE_FLAC)
  if(NOT WIN32)
    message(FATAL_ERROR "libvorbis, libogg or libFLAC not found: scripts/install-deps native "
                        "installs them (libvorbis-dev, libflac-dev)")
  endif()
  message(WARNING "Windows build without ${SONDREL_MINGW_TRIPLET} codecs (Vorbis ${SONDREL_HAVE_VORBIS}, "
                  "FLAC ${SONDREL_HAVE_FLAC}): scripts/mingw-codecs failed; the FLAC and Ogg "
                  "modes and SF3 banks are left out")
endif()

add_library(sondrel_vorbis_decode INTERFACE)
add_library(sondrel_vorbis_encode INTERFACE)
add_library(sondrel_flac INTERFACE)
if(SONDREL_HAVE_VORBIS)
  foreach(t sondrel_vorbis_decode sondrel_vorbis_encode)
    target_include_directories(${t} SYSTEM INTERFACE ${VORBIS_INCLUDE_DIR} ${OGG_INCLUDE_DIR})
    target_compile_definitions(${t} INTERFACE SONDREL_HAVE_VORBIS)
  endforeach()
  target_link_libraries(sondrel_vorbis_decode INTERFACE ${VORBISFILE_LIBRARY} ${VORBIS_LIBRARY} ${OGG_LIBRARY})
  target_link_libraries(sondrel_vorbis_encode INTERFACE ${VORBISENC_LIBRARY} ${VORBIS_LIBRARY} ${OGG_LIBRARY})
  if(NOT WIN32)
    target_link_libraries(sondrel_vorbis_decode INTERFACE m)
    target_link_libraries(sondrel_vorbis_encode INTERFACE m)
  endif()
endif()
if(SONDREL_HAVE_FLAC)
  target_include_directories(sondrel_flac SYSTEM INTERFACE ${FLAC_INCLUDE_DIR})
  target_compile_definitions(sondrel_flac INTERFACE SONDREL_HAVE_FLAC)
  target_link_libraries(sondrel_flac INTERFACE ${FLAC_LIBRARY})
  if(WIN32)
    # The static library: its headers would otherwise declare DLL imports.
    target_compile_definitions(sondrel_flac INTERFACE FLAC__NO_DLL)
  endif()
endif()
