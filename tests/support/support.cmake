# The tests' own statements of the format, shared by the tests, the fuzz seeds and targets and
# the benchmarks: the LZ stream writer (zel_lz_stream); the rule-by-rule reference decoders and
# the expected WAV names and bytes (zel_reference). Neither depends on a library of the tool. Included from tests/, fuzz/ and
# bench/, whichever are built; the targets are made once.
include_guard(GLOBAL)

add_library(zel_lz_stream STATIC ${CMAKE_CURRENT_LIST_DIR}/lz_stream.cpp)
target_include_directories(zel_lz_stream PUBLIC ${PROJECT_SOURCE_DIR})

# The extractor's whole job over the library's internals (zel_extractor_run): what the tests and
# fuzz targets check the decoding against as zelextract's.
add_library(zel_extractor_run STATIC ${CMAKE_CURRENT_LIST_DIR}/extractor_run.cpp)
target_include_directories(zel_extractor_run PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zel_extractor_run PUBLIC zel_bundle)

add_library(zel_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/reference_codecs.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/expected_wav.cpp)
target_include_directories(zel_reference PUBLIC ${PROJECT_SOURCE_DIR})
