# Highway for the wide kernels: the target `zel_highway`. The kernels use only Highway's run-time
# choice of target (hwy/targets.cc, with hwy/per_target.cc that it calls), and libhwy.so costs
# about 4 ms at every start of a program: its static initializer measures the timer for its
# benchmark tools. So those two files of Highway's own source, the Debian source package of the
# installed libhwy-dev (fetched by cmake/debian_source.sh when not there), are built into a static
# library with that source's headers; the choice is still Highway's. Without the source, the
# shared library.
set(ZEL_HIGHWAY_SOURCE "${PROJECT_SOURCE_DIR}/build/highway-source" CACHE PATH
    "Highway's source tree (the installed libhwy-dev's Debian source package), its target choice built in")
option(ZEL_FETCH_HIGHWAY_SOURCE "Fetch Highway's Debian source package into ZEL_HIGHWAY_SOURCE if it is not there" ON)

include(${PROJECT_SOURCE_DIR}/cmake/debian_source.cmake)
if(ZEL_FETCH_HIGHWAY_SOURCE)
  zel_fetch_debian_source(libhwy-dev "${ZEL_HIGHWAY_SOURCE}" hwy/targets.cc Highway "the programs load libhwy.so")
endif()

if(EXISTS "${ZEL_HIGHWAY_SOURCE}/hwy/targets.cc")
  message(STATUS "Highway's target choice built from ${ZEL_HIGHWAY_SOURCE}")
  add_library(zel_highway STATIC "${ZEL_HIGHWAY_SOURCE}/hwy/targets.cc" "${ZEL_HIGHWAY_SOURCE}/hwy/per_target.cc")
  target_include_directories(zel_highway SYSTEM PUBLIC "${ZEL_HIGHWAY_SOURCE}")
  target_compile_definitions(zel_highway PUBLIC HWY_STATIC_DEFINE)
  target_compile_options(zel_highway PRIVATE -w)  # Highway's code, not held to this project's warnings
else()
  add_library(zel_highway INTERFACE)
  target_link_libraries(zel_highway INTERFACE hwy::hwy)
endif()
