# libsoxr for the page's "match" (a new sound converted to its entry's own rate and channels, as
# zelbundle replace --match converts it): the source of Debian's libsoxr-dev, the installed
# version's Debian source package, fetched by cmake/debian_source.sh as Highway's is, and built
# here to WebAssembly with its portable engines (no SIMD, no threads). The target `zel_soxr`, which
# frontend/'s reader links for the page (frontend/CMakeLists.txt includes this file); none, and the
# page has no "match", when the source cannot be had.
set(ZEL_SOXR_SOURCE "${PROJECT_SOURCE_DIR}/build/soxr-source" CACHE PATH
    "libsoxr's source tree (the installed libsoxr-dev's Debian source package), built for the page")
option(ZEL_FETCH_SOXR_SOURCE "Fetch libsoxr's Debian source package into ZEL_SOXR_SOURCE if it is not there" ON)

include(${PROJECT_SOURCE_DIR}/cmake/debian_source.cmake)
if(ZEL_FETCH_SOXR_SOURCE)
  zel_fetch_debian_source(libsoxr-dev "${ZEL_SOXR_SOURCE}" src/soxr.c libsoxr "the page has no \"match\"")
endif()

if(EXISTS "${ZEL_SOXR_SOURCE}/src/soxr.c")
  message(STATUS "libsoxr for the page built from ${ZEL_SOXR_SOURCE}")
  # C is enabled for the page's build at the top (CMakeLists.txt).
  # Its configuration, as its own CMake build would write it for this target: the constant-rate
  # engines in single and double precision, without SIMD, FFmpeg's FFT or PFFFT.
  set(zel_soxr_config "${CMAKE_CURRENT_BINARY_DIR}/soxr-config")
  file(MAKE_DIRECTORY "${zel_soxr_config}")
  file(WRITE "${zel_soxr_config}/soxr-config.h.new" [=[
#if !defined soxr_config_included
#define soxr_config_included
#define AVCODEC_FOUND 0
#define AVUTIL_FOUND 0
#define WITH_PFFFT 0
#define HAVE_FENV_H 1
#define HAVE_STDBOOL_H 1
#define HAVE_STDINT_H 1
#define HAVE_LRINT 1
#define HAVE_BIGENDIAN 0
#define WITH_CR32 1
#define WITH_CR32S 0
#define WITH_CR64 1
#define WITH_CR64S 0
#define WITH_VR32 0
#define WITH_HI_PREC_CLOCK 0
#define WITH_FLOAT_STD_PREC_CLOCK 0
#define WITH_DEV_TRACE 0
#endif
]=])
  file(COPY_FILE "${zel_soxr_config}/soxr-config.h.new" "${zel_soxr_config}/soxr-config.h" ONLY_IF_DIFFERENT)
  set(zel_soxr_sources soxr data-io dbesi0 filter fft4g64 cr cr32 fft4g32 cr64)
  list(TRANSFORM zel_soxr_sources PREPEND "${ZEL_SOXR_SOURCE}/src/")
  list(TRANSFORM zel_soxr_sources APPEND ".c")
  add_library(zel_soxr STATIC ${zel_soxr_sources})
  target_include_directories(zel_soxr PRIVATE "${zel_soxr_config}")
  target_include_directories(zel_soxr SYSTEM PUBLIC "${ZEL_SOXR_SOURCE}/src")
  target_compile_definitions(zel_soxr PRIVATE SOXR_LIB)
  target_compile_options(zel_soxr PRIVATE -w)  # libsoxr's code, not held to this project's warnings
endif()
