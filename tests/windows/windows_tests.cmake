# The tests of the Windows build (the windows preset), run under wine by ctest: the library's
# unit tests, zelextract's, and the demo extracted by the Windows programs compared byte for byte
# with what the Linux build's programs make.
#
# Sources are named from tests/, which includes this file. Not built for Windows, for what they
# need that Windows has not: zelextract_faults_test, output_files_test and program_limits_test
# (ulimit, SIGPIPE, SIGXFSZ, SIGSTOP, FIFOs, /dev/full, inotify, device nodes, file modes and
# owners); atomic_file_test and atomic_file_seams_test (signals, and the
# POSIX atomic file's calls); api_test (rlimits); manifest_test (its paths are joined with '/' and
# hold bytes that are not UTF-8, which Windows' paths cannot); demo_wav_test and
# zelbundle_notes_test (sox and ffmpeg: compare_commands.sh runs --match against Linux); the
# installed tree and the Debian package; tools/install-deps. Ctrl-C is tested from the Linux side
# (ctrl_c_test.sh), as wine turns a SIGINT into the console event.
set(zel_windows_tests
  directory_test extract_test sound_header_test wav_test lz_decode_test running_sum_test
  regroup_test interleave_regroup_test hardening_test lz_encode_test block_encoder_test
  bundle_writer_test bundle_stream_test codec_fast_paths_test block_buffer_test kernel_targets_test
  ordered_ahead_test usable_cpus_test)
foreach(test ${zel_windows_tests})
  zel_test(${test} unit/${test}.cpp)
endforeach()
foreach(test reading_api_test extract_records_test pack_sources_test sound_notes_test wav_layout_test)
  zel_test(${test} unit/${test}.cpp)
  target_link_libraries(${test} PRIVATE zelmusic)
endforeach()

# The demo, made and extracted by the Windows programs under wine, against the Linux build's
# build's programs (ZEL_LINUX_BUILD, the release build by default): the bundle and all 84 WAV
# files must be the same bytes. Skipped, and said, when the Linux programs have not been built.
set(ZEL_LINUX_BUILD "${PROJECT_SOURCE_DIR}/build/release" CACHE PATH
  "The Linux build whose programs the Windows demo is compared with")
string(REPLACE ";" "|" zel_wine "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_test(NAME windows_demo_matches_linux
  COMMAND ${CMAKE_COMMAND}
    "-DWINE=${zel_wine}"
    -DWINDOWS_MAKE_DEMO=$<TARGET_FILE:make_demo_bundle>
    -DWINDOWS_EXTRACT=$<TARGET_FILE:zelextract>
    -DLINUX_EXTRACT=${ZEL_LINUX_BUILD}/programs/zelextract
    -DLINUX_MAKE_DEMO=${ZEL_LINUX_BUILD}/demo-maker/make_demo_bundle
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/windows_demo
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_demo_test.cmake)
# COST: the tests that take longest start first, also on a fresh build, where ctest has no
# times of a last run to order by.
set_tests_properties(windows_demo_matches_linux PROPERTIES SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "SKIP:"
  COST 100)

# zelextract as its users run it, through CreateProcessW.
zel_test(zelextract_test programs/zelextract_test.cpp)
zel_runs(zelextract_test zelextract)

# zelbundle as its users run it, through CreateProcessW; the cases that need what Windows has not
# (read-only folders, sox, symbolic links where wine makes none) skip there and say why.
find_package(nlohmann_json 3.10 REQUIRED)
zel_test(zelbundle_test programs/zelbundle_test.cpp)
target_link_libraries(zelbundle_test PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(zelbundle_test PRIVATE ZEL_VERSION="${PROJECT_VERSION}")
zel_runs(zelbundle_test zelbundle zelextract)
foreach(test zelbundle_pack_test zelbundle_roundtrip_test)
  zel_test(${test} programs/${test}.cpp)
  target_link_libraries(${test} PRIVATE nlohmann_json::nlohmann_json)
  zel_runs(${test} zelbundle)
endforeach()
# The program tests make and list files of non-ASCII names as a shell does: with the programs'
# UTF-8 manifest, their narrow paths are UTF-8 too.
# Temporaries that a killed run left, removed by the next run when their process is gone.
zel_test(stale_temporaries_test programs/stale_temporaries_test.cpp)
zel_runs(stale_temporaries_test zelextract zelbundle)

# Worker threads against one thread, every program.
zel_test(threaded_extraction_test programs/threaded_extraction_test.cpp)
zel_runs(threaded_extraction_test make_demo_bundle zelextract zelbundle)
# Its cases run every program many times: early too (read by CTest after the file of the cases).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/threaded_extraction_test_cost.cmake
  "if(DEFINED threaded_extraction_test_TESTS)\n"
  "  set_tests_properties(\${threaded_extraction_test_TESTS} PROPERTIES COST 50)\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/threaded_extraction_test_cost.cmake)

# The tests of the programs carry the programs' UTF-8 manifest.
foreach(test zelextract_test zelbundle_test zelbundle_pack_test zelbundle_roundtrip_test
    threaded_extraction_test stale_temporaries_test)
  target_sources(${test} PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/zelmusic.rc)
endforeach()
set_source_files_properties(${PROJECT_SOURCE_DIR}/packaging/windows/zelmusic.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/zelmusic.manifest)

# One wine server and wine's own services for the whole run (tests/windows/wine_server.sh says
# why), started before the tests and stopped after them.
find_program(ZEL_WINESERVER NAMES wineserver wineserver-stable)
if(ZEL_WINE AND ZEL_WINESERVER)
  # Each word quoted, as ctest reads these commands as a shell would.
  set(zel_wine_server)
  foreach(word sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_server.sh @action@ ${PROJECT_BINARY_DIR}/wine
      ${ZEL_WINE} ${ZEL_WINESERVER})
    string(APPEND zel_wine_server " \\\"${word}\\\"")
  endforeach()
  string(REPLACE @action@ start zel_wine_server_start "${zel_wine_server}")
  string(REPLACE @action@ stop zel_wine_server_stop "${zel_wine_server}")
  file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
    "set(CTEST_CUSTOM_PRE_TEST \"${zel_wine_server_start}\")\n"
    "set(CTEST_CUSTOM_POST_TEST \"${zel_wine_server_stop}\")\n")
  # The build runs every test program under wine too, for GoogleTest's list of its cases: the
  # same server, started before the first of them, spares each a start of wine's services. It
  # is started once what all test programs link is built, so that it still runs when they come
  # (it ends 60 s after the last program).
  add_custom_target(zel_wine_server
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_server.sh start ${PROJECT_BINARY_DIR}/wine
      ${ZEL_WINE} ${ZEL_WINESERVER}
    VERBATIM)
  add_dependencies(zel_wine_server zel_test_support)
  foreach(test ${zel_windows_tests} reading_api_test extract_records_test pack_sources_test
      sound_notes_test wav_layout_test zelextract_test zelbundle_test zelbundle_pack_test
      zelbundle_roundtrip_test stale_temporaries_test threaded_extraction_test)
    add_dependencies(${test} zel_wine_server)
  endforeach()
endif()

# Ctrl-C while the programs write, under wine: the console control handler removes the
# temporary files in flight.
add_test(NAME windows_ctrl_c_removes_temporaries
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/ctrl_c_test.sh ${CMAKE_CURRENT_BINARY_DIR}/windows_ctrl_c
    $<TARGET_FILE:zelbundle> $<TARGET_FILE:zelextract> ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_ctrl_c_removes_temporaries PROPERTIES RUN_SERIAL TRUE)

# Every zelbundle command under wine against the Linux build's (ZEL_LINUX_BUILD): what each run
# prints and returns, and every file made, the same bytes.
add_test(NAME windows_commands_match_linux
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/compare_commands.sh
    ${CMAKE_CURRENT_BINARY_DIR}/windows_commands ${ZEL_LINUX_BUILD} $<TARGET_FILE_DIR:zelbundle>
    ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_commands_match_linux PROPERTIES SKIP_RETURN_CODE 77 COST 100)
