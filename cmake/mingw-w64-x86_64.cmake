# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread needs), the programs and tests run here under wine.
#
# The runtime is linked statically (libgcc, libstdc++ and winpthread), so the programs need no
# DLL beside them but the project's own. The libraries built from Debian's source packages by
# tools/windows-deps are found in ZEL_WINDOWS_DEPS (build/windows-deps/prefix by default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEL_MINGW_TRIPLET}-windres)
set(CMAKE_STRIP ${ZEL_MINGW_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_AR ${ZEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZEL_WINDOWS_DEPS)
  set(ZEL_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix")
endif()
get_filename_component(ZEL_WINDOWS_DEPS "${ZEL_WINDOWS_DEPS}" ABSOLUTE)
set(ZEL_WINDOWS_DEPS "${ZEL_WINDOWS_DEPS}" CACHE PATH "The libraries built for Windows by tools/windows-deps")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_TRIPLET} "${ZEL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (libsndfile) looks in the built libraries alone, never in this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZEL_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static runtime (-static, for the DLL too): libgcc, libstdc++ and winpthread (which the posix
# thread model brings) from their static archives, only system DLLs imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest (and GoogleTest's discovery of the cases, at build time) runs the programs and tests
# under wine, in a wine prefix of the build's own, its debugging messages off.
find_program(ZEL_WINE NAMES wine wine64 wine-stable)
if(ZEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" "${ZEL_WINE}")
endif()

# printf's %zu and %llu as the C standard has them (MinGW's own stdio, not the old runtime's).
# gcc checks the format attribute "printf" of our own functions as the old runtime's there, and
# so takes every %zu for a fault: format strings are checked by the Linux builds, not this one.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -Wno-format")
