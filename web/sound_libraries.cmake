# libsndfile for the page, with the libraries of the formats it reads (FLAC, Ogg Vorbis, Opus), so
# that the page reads a dropped sound file with frontend/'s reader, the code zelbundle uses: the
# target `zel_web_sndfile`. Debian has these libraries only for this machine, so
# sound_libraries.sh builds them with Emscripten from their Debian source packages at the first
# configure, into the build folder, where later configures find them built.
set(ZEL_WEB_SOUND_LIBRARIES "${CMAKE_BINARY_DIR}/sound-libraries" CACHE PATH
    "Where libsndfile and its formats' libraries are built with Emscripten for the page")

message(STATUS "libsndfile for the page, built with Emscripten in ${ZEL_WEB_SOUND_LIBRARIES}")
execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/sound_libraries.sh" "${ZEL_WEB_SOUND_LIBRARIES}"
                        "${CMAKE_TOOLCHAIN_FILE}" 4
                RESULT_VARIABLE zel_sound_libraries_built ERROR_VARIABLE zel_sound_libraries_error)
if(NOT zel_sound_libraries_built EQUAL 0)
  message(FATAL_ERROR "libsndfile could not be built for the page: ${zel_sound_libraries_error}"
                      "(it needs apt-get source of libsndfile, flac, libogg, libvorbis and opus: dpkg-dev)")
endif()

set(zel_sound_prefix "${ZEL_WEB_SOUND_LIBRARIES}/prefix")
add_library(zel_web_sndfile INTERFACE)
target_include_directories(zel_web_sndfile SYSTEM INTERFACE "${zel_sound_prefix}/include")
# libsndfile first, then what it needs, each after its users.
foreach(library sndfile FLAC vorbisenc vorbis opus ogg)
  target_link_libraries(zel_web_sndfile INTERFACE "${zel_sound_prefix}/lib/lib${library}.a")
endforeach()
