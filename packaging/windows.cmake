# The Windows build (the windows preset): each program carries a manifest that makes UTF-8 its
# active code page (windres embeds it), and the target zel_windows_zip makes the ZIP that users
# unpack and run: build/windows/zelmusic-VERSION-windows-x86_64.zip with
#
#   zelextract.exe, zelbundle.exe, make_demo_bundle.exe    the programs, static runtime
#   libzelmusic.dll, lib/libzelmusic.dll.a, include/zelmusic/   the library, its import library
#                                                          and headers
#   README.html, docs/*.html                               the documentation (lowdown), or the
#                                                          Markdown as .txt without lowdown
set(zel_windows_programs zelextract make_demo_bundle)
if(TARGET zelbundle)
  list(APPEND zel_windows_programs zelbundle)
endif()
foreach(program ${zel_windows_programs})
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/zelmusic.rc)
endforeach()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/windows/zelmusic.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/zelmusic.manifest)

set(zel_zip_name zelmusic-${PROJECT_VERSION}-windows-x86_64)
set(zel_stage ${CMAKE_CURRENT_BINARY_DIR}/${zel_zip_name})
set(zel_zip ${PROJECT_BINARY_DIR}/${zel_zip_name}.zip)
find_program(ZEL_LOWDOWN lowdown)

set(zel_doc_commands)
set(zel_doc_sources ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/zelextract.md
  ${PROJECT_SOURCE_DIR}/docs/zelbundle.md ${PROJECT_SOURCE_DIR}/docs/format.md
  ${PROJECT_SOURCE_DIR}/docs/library.md)
foreach(source ${zel_doc_sources})
  get_filename_component(name ${source} NAME_WE)
  if(name STREQUAL README)
    set(folder ${zel_stage})
  else()
    set(folder ${zel_stage}/docs)
  endif()
  if(ZEL_LOWDOWN)
    list(APPEND zel_doc_commands COMMAND ${ZEL_LOWDOWN} -s -Thtml -o ${folder}/${name}.html ${source})
  else()
    list(APPEND zel_doc_commands COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${name}.txt)
  endif()
endforeach()

set(zel_program_files)
set(zel_staged_binaries ${zel_stage}/$<TARGET_FILE_NAME:zelmusic>)
foreach(program ${zel_windows_programs})
  list(APPEND zel_program_files $<TARGET_FILE:${program}>)
  list(APPEND zel_staged_binaries ${zel_stage}/$<TARGET_FILE_NAME:${program}>)
endforeach()
add_custom_command(OUTPUT ${zel_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zel_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zel_stage}/docs ${zel_stage}/lib ${zel_stage}/include
  COMMAND ${CMAKE_COMMAND} -E copy ${zel_program_files} $<TARGET_FILE:zelmusic> ${zel_stage}
  COMMAND ${CMAKE_STRIP} --strip-unneeded ${zel_staged_binaries}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:zelmusic> ${zel_stage}/lib
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/include/zelmusic ${zel_stage}/include/zelmusic
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_BINARY_DIR}/api/include/zelmusic ${zel_stage}/include/zelmusic
  ${zel_doc_commands}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zel_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_CURRENT_BINARY_DIR}
          ${CMAKE_COMMAND} -E tar cf ${zel_zip} --format=zip ${zel_zip_name}
  DEPENDS ${zel_windows_programs} zelmusic ${zel_doc_sources}
  COMMENT "Making the Windows ZIP ${zel_zip_name}.zip"
  VERBATIM)
add_custom_target(zel_windows_zip ALL DEPENDS ${zel_zip})
