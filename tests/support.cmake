# The tests' own statement of the format, shared by the tests and the benchmarks: the LZ stream
# writer (zel_lz_stream). It depends on no library of the tool. Included from tests/ and bench/,
# whichever are built; the target is made once.
include_guard(GLOBAL)

add_library(zel_lz_stream STATIC ${CMAKE_CURRENT_LIST_DIR}/lz_stream.cpp)
target_include_directories(zel_lz_stream PUBLIC ${PROJECT_SOURCE_DIR})
