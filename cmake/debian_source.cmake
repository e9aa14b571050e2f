# zel_fetch_debian_source(PACKAGE FOLDER MARKER WHAT WITHOUT): the Debian source package of the
# installed PACKAGE unpacked into FOLDER by cmake/debian_source.sh, unless FOLDER/MARKER is there
# already. When it cannot be had, a warning that names WHAT and says what the build does without
# it (WITHOUT); the caller then goes on as if the source were not there.
function(zel_fetch_debian_source package folder marker what without)
  if(EXISTS "${folder}/${marker}")
    return()
  endif()
  message(STATUS "Fetching ${what}'s source package into ${folder}")
  execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/debian_source.sh" ${package} "${folder}" ${marker}
                  RESULT_VARIABLE fetched ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT fetched EQUAL 0)
    message(WARNING "${what}'s source package could not be fetched (${error}): ${without}")
  endif()
endfunction()
