# The Windows build's libraries (Highway, GoogleTest, CLI11, nlohmann-json, libsndfile and its
# formats' libraries, libsoxr), built from their Debian source packages by tools/windows-deps into
# ZEL_WINDOWS_DEPS at configure time. The script builds only what its stamps do not list, so a
# configure after the first costs a second or two.
option(ZEL_WINDOWS_DEPS_BUILD "Build the Windows libraries with tools/windows-deps at configure time" ON)
if(ZEL_WINDOWS_DEPS_BUILD)
  get_filename_component(zel_deps_folder "${ZEL_WINDOWS_DEPS}" DIRECTORY)
  message(STATUS "Windows libraries: tools/windows-deps ${zel_deps_folder}")
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/tools/windows-deps" "${zel_deps_folder}"
    RESULT_VARIABLE zel_deps_result)
  if(NOT zel_deps_result EQUAL 0)
    message(FATAL_ERROR "tools/windows-deps failed: the Windows libraries are missing")
  endif()
endif()

# As many compile and link jobs at once as there are CPUs this process may run on (nproc), or
# ZEL_JOBS, as tools/windows-deps takes: ninja's own default is two more than the CPUs, three
# on two CPUs. The build is all compiling, whose jobs wait for nothing else.
if(DEFINED ENV{ZEL_JOBS} AND "$ENV{ZEL_JOBS}" MATCHES "^[1-9][0-9]*$")
  set(zel_jobs "$ENV{ZEL_JOBS}")
else()
  include(ProcessorCount)
  ProcessorCount(zel_jobs)
endif()
if(zel_jobs GREATER 0)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS zel_cpus=${zel_jobs})
  set(CMAKE_JOB_POOL_COMPILE zel_cpus)
  set(CMAKE_JOB_POOL_LINK zel_cpus)
endif()

# The programs, the DLL and the tests in one folder, where Windows finds the DLL that a program
# imports (beside it).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

# windres, for the programs' manifest (packaging/windows.cmake).
enable_language(RC)
