#!/usr/bin/env bash
# Builds, with Emscripten, libsndfile and the libraries of the formats it reads for the page
# (Ogg, FLAC, Vorbis, Opus), so that the page reads sound files with the same code as zelbundle.
# Debian has them only for this machine, so each comes from its Debian source package: the
# version of the installed -dev package where there is one (the one zelbundle links), else the
# newest. The sources are fetched with apt-get source through a private apt set-up in FOLDER:
# the machine's own apt sources, given the deb-src type, with their own lists and cache, so that
# the machine's apt state is left as it is.
#
#   sound_libraries.sh FOLDER TOOLCHAIN [JOBS]
#
# Installs static libraries and headers into FOLDER/prefix. A library already built (its stamp
# in FOLDER/stamps names the same version) is not built again: a second run looks nothing up.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 FOLDER TOOLCHAIN [JOBS]" >&2
  exit 2
fi
mkdir -p "$1"
folder=$(cd "$1" && pwd)
emscripten_toolchain=$2
toolchain=$folder/toolchain.cmake  # made from it by write_toolchain
jobs=${3:-4}
prefix=$folder/prefix
apt_dir=$folder/apt
sources=$folder/sources
stamps=$folder/stamps

# The source packages, each with the -dev package whose installed version is taken.
packages=(libogg:libogg-dev flac:libflac-dev libvorbis:libvorbis-dev opus:libopus-dev libsndfile:libsndfile1-dev)

fail() { echo "$*" >&2; exit 1; }

# What every library was built from: nothing to do when all stamps are there.
all_stamped() {
  local entry
  for entry in "${packages[@]}"; do
    [[ -s $stamps/${entry%%:*} ]] || return 1
  done
}
if all_stamped && [[ -e $prefix/lib/libsndfile.a ]]; then exit 0; fi

# --- The private apt set-up ----------------------------------------------------------------------

# The machine's apt sources, each "deb" entry also as "deb-src": one-line lists and deb822 files.
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -r $file ]] && sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >>"$apt_dir/sources.list"
done
n=0
for file in /etc/apt/sources.list.d/*.sources; do
  [[ -r $file ]] || continue
  n=$((n + 1))
  sed -E 's/^Types:.*$/Types: deb-src/I' "$file" >"$apt_dir/sources.list.d/$n.sources"
done
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::Status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=1"
)
lists_fetched=false
fetch_lists() {
  $lists_fetched && return
  lists_fetched=true
  # A source without source packages fails its own fetch only; the look-up says what was found.
  apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1 || true
}

# The version to build of source package $1, whose -dev package is $2.
source_version() {
  local version
  version=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$2" 2>/dev/null |
    awk '$1 == "installed" { print $2 }')
  if [[ -z $version ]]; then
    fetch_lists
    version=$(apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
      awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)
  fi
  echo "$version"
}

# Unpacks package $1 version $2 into $sources/$1-$2 (once) and prints that folder.
fetch() {
  local name=$1 version=$2 dir=$sources/$1-$2
  if [[ ! -d $dir ]]; then
    fetch_lists
    local work=$sources/.fetch-$name
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get "${apt_options[@]}" -q source "$name=$version" >"$work.log" 2>&1) ||
      fail "apt-get source $name=$version failed (see $work.log)"
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [[ -n $unpacked ]] || fail "apt-get source $name unpacked nothing"
    mv "$unpacked" "$dir"
    rm -rf "$work" "$work.log"
  fi
  echo "$dir"
}

# --- The builds ----------------------------------------------------------------------------------

# Emscripten's configure checks (the sizes of types among them) run their test programs with
# Node.js; this Emscripten's programs load their .wasm file with fetch() where there is one, which
# Node.js 18 and later have but cannot use on a file, so it is turned off for them.
node=$(command -v nodejs || command -v node) || fail "Node.js is missing: it runs Emscripten's configure checks"
if "$node" --no-experimental-fetch -e '' 2>/dev/null; then node_options=--no-experimental-fetch; else node_options=; fi

# Emscripten's tools are Python programs started through python3: the system's own, where it is,
# starts at once (a python3 found first on PATH may be a slow wrapper), and a configure check
# starts several.
if [[ -z ${EMSDK_PYTHON:-} && -x /usr/bin/python3 ]]; then export EMSDK_PYTHON=/usr/bin/python3; fi

# Each configure check is a project of its own, which reads the toolchain file again: Emscripten's
# asks emcc for its versions each time, and its ar and ranlib are Python wrappers of LLVM's. The
# build's toolchain file gives the versions and LLVM's tools, found once, and then reads
# Emscripten's.
write_toolchain() {
  local about clang_version emscripten_version tools
  about=$(emcc -v 2>&1 >/dev/null) || fail "emcc -v failed: $about"
  clang_version=$(sed -n -E 's/.*clang version ([0-9.]+).*/\1/p' <<<"$about" | head -n 1)
  emscripten_version=$(sed -n -E 's/^emcc \(.*\) ([0-9.]+).*/\1/p' <<<"$about" | head -n 1)
  tools=$(cd "$(dirname "$(dirname "$(dirname "$(dirname "$emscripten_toolchain")")")")" &&
    "${EMSDK_PYTHON:-python3}" -c 'from tools import shared; print(shared.LLVM_AR); print(shared.LLVM_RANLIB)' 2>/dev/null) ||
    tools=
  {
    echo "# Written by web/sound_libraries.sh: Emscripten's toolchain with what it finds found once."
    [[ -n $clang_version ]] && echo "set(CMAKE_C_COMPILER_VERSION \"$clang_version\")" &&
      echo "set(CMAKE_CXX_COMPILER_VERSION \"$clang_version\")"
    [[ -n $emscripten_version ]] && echo "set(EMSCRIPTEN_VERSION \"$emscripten_version\")"
    if [[ $(wc -l <<<"$tools") -eq 2 ]]; then
      echo "set(CMAKE_AR \"$(sed -n 1p <<<"$tools")\" CACHE FILEPATH \"LLVM's ar\")"
      echo "set(CMAKE_RANLIB \"$(sed -n 2p <<<"$tools")\" CACHE FILEPATH \"LLVM's ranlib\")"
    fi
    echo "include(\"$emscripten_toolchain\")"
  } >"$toolchain"
}

# Builds package $1 from source folder $2 with $3 jobs. Their configure checks compile without
# linking (CMAKE_TRY_COMPILE_TARGET_TYPE): with Emscripten a link costs a second each, and these
# libraries' checks give the same configuration headers either way; the checks of type sizes still
# build programs and run them.
build_package() {
  local name=$1 src=$2 jobs=$3 build=$folder/build/$1
  rm -rf "$build"
  local options=()
  case $name in
    libogg) options=(-DINSTALL_DOCS=OFF) ;;
    flac)
      options=(-DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF
               -DBUILD_TESTING=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
               -DWITH_FORTIFY_SOURCE=OFF -DWITH_ASM=OFF) ;;
    libvorbis) options=() ;;
    opus)
      # Its tarball lacks the file its CMake build includes for the default build type, which is
      # given here anyway.
      [[ -e $src/opus_buildtype.cmake ]] || : >"$src/opus_buildtype.cmake"
      options=(-DOPUS_BUILD_PROGRAMS=OFF -DOPUS_BUILD_TESTING=OFF -DOPUS_STACK_PROTECTOR=OFF
                   -DOPUS_FORTIFY_SOURCE=OFF -DOPUS_INSTALL_CMAKE_CONFIG_MODULE=OFF) ;;
    libsndfile)
      options=(-DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF
               -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF
               -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF) ;;
    *) fail "no build for $name" ;;
  esac
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$node${node_options:+;$node_options}" -DCMAKE_POLICY_DEFAULT_CMP0077=NEW \
    -Wno-dev "${options[@]}"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# Builds package $1 at version $2 with $3 jobs unless its stamp names that version.
build_one() {
  local name=$1 version=$2 jobs=$3 start=$SECONDS src
  [[ $(cat "$stamps/$name" 2>/dev/null) == "$version" ]] && return 0
  src=$(fetch "$name" "$version")
  build_package "$name" "$src" "$jobs" >"$folder/$name.log" 2>&1 || fail "building $name failed (see $folder/$name.log)"
  echo "$version" >"$stamps/$name"
  echo "built $name $version in $((SECONDS - start)) s"
}

mkdir -p "$prefix" "$sources" "$stamps"
write_toolchain
declare -A versions=()
for entry in "${packages[@]}"; do
  name=${entry%%:*}
  versions[$name]=$(source_version "$name" "${entry#*:}")
  [[ -n ${versions[$name]} ]] || fail "no source package $name in this machine's apt sources"
done
# The sources are fetched one at a time (one apt set-up), then each stage is built side by side.
for name in "${!versions[@]}"; do
  [[ $(cat "$stamps/$name" 2>/dev/null) == "${versions[$name]}" ]] || fetch "$name" "${versions[$name]}" >/dev/null
done
# Side by side where one does not need another, the jobs shared: Ogg and Opus; once Ogg is there,
# FLAC and Vorbis (which use it); then libsndfile, which uses them all.
half=$((jobs / 2 > 0 ? jobs / 2 : 1))
build_one libogg "${versions[libogg]}" "$half" & ogg=$!
build_one opus "${versions[opus]}" "$half" & opus=$!
wait "$ogg" || exit 1
quarter=$((jobs / 4 > 0 ? jobs / 4 : 1))
build_one flac "${versions[flac]}" "$quarter" & flac=$!
build_one libvorbis "${versions[libvorbis]}" "$quarter" & vorbis=$!
for pid in "$opus" "$flac" "$vorbis"; do wait "$pid" || exit 1; done
build_one libsndfile "${versions[libsndfile]}" "$jobs"
