#!/usr/bin/env bash
# The installed tree and the Debian package, as users get them.
#
#   install_test.sh STEP BUILD SOURCE
#
# setup       `cmake --install BUILD` into BUILD/install-test/prefix; a bundle made with
#             make_demo_bundle and damaged in two entries; what the installed zelextract makes
#             of it (its files and its messages)
# consumer    tests/programs/consumer built against the installed library, once with find_package and
#             once with pkg-config, run on that bundle: its files and messages are zelextract's
# manual      the installed manual pages: groff finds nothing to warn of, man shows them
# completion  the installed bash completion, loaded by bash-completion, completes zelbundle
# package     `cpack -G DEB`: the package's fields and files; its programs, unpacked with
#             dpkg-deb -x, run from there
#
# The environment gives ZEL_CMAKE, ZEL_CPACK, ZEL_VERSION and ZEL_MAKE_DEMO_BUNDLE.
set -euo pipefail

step=$1
build=$(realpath "$2")
source=$(realpath "$3")
work=$build/install-test
prefix=$work/prefix
bundle=$work/bundle/zelmusic.bun
expected=$work/zelextract  # zelextract's files, and its messages in ../zelextract.out
: "${ZEL_CMAKE:=cmake}" "${ZEL_CPACK:=cpack}" "${ZEL_VERSION:?}"

fail() {
    echo "install_test $step: $*" >&2
    exit 1
}

# Runs a command whose output is only of use when it fails.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        fail "failed: $*"
    fi
    rm -f "$log"
}

# The WAV files of folder $1 are zelextract's, and file $2 holds its messages byte for byte.
same_as_zelextract() {
    diff -r --exclude=zelmusic.bun "$expected" "$1" >/dev/null || fail "the files in $1 are not zelextract's"
    cmp -s "$work/zelextract.out" "$2" || fail "the messages in $2 are not zelextract's"
}

# A little-endian number of $3 bytes at offset $2 of file $1.
le_number() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }

setup() {
    rm -rf "$work"
    mkdir -p "$work/bundle" "$expected"
    quietly "$ZEL_CMAKE" --install "$build" --prefix "$prefix"

    local file libdir
    libdir=$(dirname "$(dirname "$(find "$prefix" -name zelmusic.pc)")")
    for file in bin/zelextract bin/zelbundle share/man/man1/zelextract.1.gz share/man/man1/zelbundle.1.gz \
        share/bash-completion/completions/zelbundle \
        share/doc/zelmusic/{README.md,format.md,zelbundle.md,zelextract.md,library.md,copyright}; do
        [[ -f $prefix/$file ]] || fail "$file is not installed"
    done
    for file in libzelmusic.so pkgconfig/zelmusic.pc \
        cmake/zelmusic/{zelmusicConfig.cmake,zelmusicConfigVersion.cmake,zelmusicTargets.cmake}; do
        [[ -e $libdir/$file ]] || fail "$libdir/$file is not installed"
    done
    # The public headers alone.
    [[ $(ls "$prefix/include") == zelmusic ]] || fail "headers outside include/zelmusic"
    # The public headers alone: those of the source's include/zelmusic, and the two made by the
    # build (export.h, version.h).
    local headers
    headers=$( (ls "$source/include/zelmusic"; echo export.h; echo version.h) | sort | tr '\n' ' ')
    [[ $(ls "$prefix/include/zelmusic" | sort | tr '\n' ' ') == "$headers" ]] ||
        fail "include/zelmusic holds $(ls "$prefix/include/zelmusic" | tr '\n' ' ')"

    # The demo bundle, with entry 5's "COMP" tag made "XOMP" and entry 7's second block given the
    # unknown codec 9 (block records follow the 16-byte header; the codec is their third number).
    quietly "$ZEL_MAKE_DEMO_BUNDLE" "$bundle"
    offset_of() { "$prefix/bin/zelbundle" list --tsv "$bundle" | awk -F '\t' -v i="$1" '$1 == i { print $3 }'; }
    local tag codec
    tag=$(offset_of 5)
    codec=$(($(offset_of 7) + 16 + 16 + 8 + 3))
    printf 'X' | dd of="$bundle" bs=1 seek="$tag" conv=notrunc status=none
    printf '\011' | dd of="$bundle" bs=1 seek="$codec" conv=notrunc status=none

    cp "$bundle" "$expected/"
    local status=0
    (cd "$expected" && "$prefix/bin/zelextract" >"$work/zelextract.out") || status=$?
    ((status == 0)) || fail "zelextract exits with $status"
    grep -q 'Compressed sound 5 invalid (XOMP)' "$work/zelextract.out" || fail "entry 5 not damaged"
    grep -q 'Unknown codec 9!' "$work/zelextract.out" || fail "entry 7 not damaged"
    [[ $(ls "$expected" | grep -c '\.wav$') == 83 ]] || fail "zelextract did not write 83 files"
}

# Runs the consumer program $1 as $2 and checks what it gives.
check_consumer() {
    local program=$1 name=$2 out=$work/$2
    rm -rf "$out" && mkdir -p "$out"
    local status=0
    "$program" "$bundle" "$out" >"$out.stdout" 2>"$out.stderr" || status=$?
    ((status == 0)) || fail "$name exits with $status"
    same_as_zelextract "$out" "$out.stderr"
    # A line per file: its rate, channels and samples are the WAV file's.
    local index entry rate channels samples rest file size lines=0
    while read -r index entry rate _ channels _ samples rest; do
        file=$out/$(printf 'zelmusic%03d.wav' "$index")
        size=$(stat -c %s "$file")
        [[ $rate == "$(le_number "$file" 24 4)" && $channels == "$(le_number "$file" 22 2)" ]] ||
            fail "$name: $index $entry $rate Hz $channels channels, not as in $file"
        ((samples == (size - 44) / (2 * channels) * channels)) ||
            fail "$name: $index $entry has $samples samples, $file $((size - 44)) bytes"
        lines=$((lines + 1))
    done <"$out.stdout"
    ((lines == 83)) || fail "$name printed $lines lines"
}

consumer() {
    local flags="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror"
    rm -rf "$work/consumer-cmake"
    quietly "$ZEL_CMAKE" -S "$source/tests/programs/consumer" -B "$work/consumer-cmake" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_PREFIX_PATH=$prefix"
    quietly "$ZEL_CMAKE" --build "$work/consumer-cmake"
    check_consumer "$work/consumer-cmake/zelmusic_example" find_package

    local libdir
    libdir=$(dirname "$(find "$prefix" -name zelmusic.pc)")
    export PKG_CONFIG_PATH=$libdir
    [[ $(pkg-config --modversion zelmusic) == "$ZEL_VERSION" ]] || fail "pkg-config finds no zelmusic $ZEL_VERSION"
    # shellcheck disable=SC2046,SC2086
    quietly c++ -std=c++20 $flags "$source/tests/programs/consumer/zelmusic_example.cpp" \
        $(pkg-config --cflags --libs zelmusic) -o "$work/zelmusic_example_pkg_config"
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir zelmusic) \
        check_consumer "$work/zelmusic_example_pkg_config" pkg_config

    # docs/library.md shows this very program.
    awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$source/docs/library.md" |
        cmp -s - "$source/tests/programs/consumer/zelmusic_example.cpp" ||
        fail "docs/library.md does not show tests/programs/consumer/zelmusic_example.cpp as it is"
}

manual() {
    local page file text heading
    for page in zelextract zelbundle; do
        # Compressed as Debian's policy has it: gzip -9, no name and no time in it.
        file=$prefix/share/man/man1/$page.1.gz
        [[ $(file -b "$file") == "gzip compressed data, max compression"* ]] ||
            fail "$page.1.gz is not compressed so: $(file -b "$file")"
        text=$(zcat "$file" | groff -man -ww -z 2>&1)
        [[ -z $text ]] || fail "groff -man -ww -z $page.1: $text"
        text=$(zcat "$file" | groff -t -man -ww -z -Tutf8 2>&1)
        [[ -z $text ]] || fail "groff -t -man -ww -z -Tutf8 $page.1: $text"
        [[ $(lexgrog "$file") == "$file: \"$page - "* ]] || fail "whatis cannot read $page.1: $(lexgrog "$file")"
        # man finds it by name under the prefix; every heading of its source is there.
        text=$(MANPATH=$prefix/share/man MANWIDTH=100 man -P cat "$page" 2>/dev/null)
        [[ $text == "${page^^}(1)"* ]] || fail "man $page shows: ${text:0:200}"
        while read -r heading; do
            grep -qxF "$heading" <<<"$(sed 's/^ *//' <<<"$text")" || fail "man $page has no heading \"$heading\""
        done < <(sed -n 's/^##\+ //p' "$source/docs/$page.md" | tr -d '`')
    done
}

completion() {
    local folder=$work/completion
    rm -rf "$folder" && mkdir -p "$folder/music"
    touch "$folder/"{a.bun,b.wav,c.flac,notes.txt,music/e1.wav,music/e2.ogg}
    cp "$bundle" "$folder/demo.bun"
    local program=$prefix/bin/zelbundle
    PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share PROGRAM=$program bash --norc --noprofile -c '
        set -u
        cd "$1" || exit 1
        source /usr/share/bash-completion/bash_completion
        # bash-completion finds the completion under the prefix when it is first needed.
        __load_completion zelbundle || { echo "bash-completion does not load it"; exit 1; }
        [[ $(complete -p zelbundle) == "complete -F _zelbundle zelbundle" ]] || { complete -p zelbundle; exit 1; }
        # The words as bash splits the line, the last one being completed; "=" is a word of its
        # own, with no space on either side in the line.
        completions() {
            COMP_WORDS=("$@")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE=$1
            local word previous=$1
            for word in "${@:2}"; do
                if [[ $word == "=" || $previous == "=" ]]; then COMP_LINE+=$word; else COMP_LINE+=" $word"; fi
                previous=$word
            done
            COMP_POINT=${#COMP_LINE}
            COMPREPLY=()
            _zelbundle zelbundle "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
        }
        failed=0
        expect() {
            local want=$1
            shift
            local got
            got=$(completions "$@")
            [[ $got == "$want" ]] || { echo "completing \"$*\": \"$got\", not \"$want\""; failed=1; }
        }
        expect "diff extract list pack replace test " zelbundle ""
        expect "extract " zelbundle ex
        expect "--help --version " zelbundle -
        expect "a.bun demo.bun music " zelbundle list ""
        expect "a.bun demo.bun music " zelbundle extract ""
        expect "b.wav c.flac music " zelbundle pack -o out.bun ""
        expect "a.bun demo.bun music " zelbundle replace ""
        # After the "=" of ENTRY=SOUND, which breaks words, the sound alone: readline puts it
        # after the "=".
        expect "b.wav c.flac music " zelbundle replace a.bun 3 = ""
        expect "music/e1.wav music/e2.ogg " zelbundle replace a.bun 3 = music/e
        # The entries of the bundle on the line, by name or index; a folder of sounds.
        expect "DEMO0083.SND= " zelbundle replace demo.bun -o x.bun DEMO0083
        expect "83= " zelbundle replace demo.bun 83
        expect "music " zelbundle replace demo.bun mu
        expect "83 " zelbundle extract demo.bun 83
        expect "DEMO0083.SND " zelbundle extract demo.bun DEMO0083
        expect "a.bun demo.bun music " zelbundle diff a.bun ""
        expect " " zelbundle diff a.bun b.bun ""
        expect "a.bun demo.bun music " zelbundle pack -o ""
        expect "music " zelbundle extract -o ""
        expect "music " zelbundle extract -C ""
        expect "a.bun demo.bun music " zelbundle test ""
        # Bash makes "--output=" the words "--output" and "=".
        expect "music " zelbundle extract --output =
        expect "music " zelbundle extract --output = mu
        expect "--json " zelbundle list --j
        expect "--skip-existing --strict-wav " zelbundle extract --s
        expect "--manifest --max-output " zelbundle extract --m
        # A size follows --max-output, a count -j: no file is offered.
        expect " " zelbundle extract --max-output ""
        expect " " zelbundle list -j ""
        # Each command'"'"'s options are those its --help lists, the short ones that have no long
        # name (-1, -C) among them.
        for command in list extract test pack replace diff; do
            expect "$(_parse_help "$PROGRAM" "$command --help" | sort | tr "\n" " ")" zelbundle "$command" -
        done
        exit $failed
    ' completion_test "$folder" || fail "the completion of zelbundle"
}

package() {
    rm -rf "$work/package" "$work/root"
    quietly "$ZEL_CPACK" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake"
    # The programs' package, and the Python package's where it is built (python/).
    local debs=("$work/package/zelmusic_"*.deb)
    ((${#debs[@]} == 1)) || fail "cpack made ${#debs[@]} packages of the programs"
    local python_debs=("$work/package/python3-zelmusic_"*.deb)
    if [[ -e ${python_debs[0]} ]]; then
        [[ $(dpkg-deb -f "${python_debs[0]}" Depends) == *python3-numpy* ]] || fail "python3-zelmusic's dependencies"
        dpkg-deb -x "${python_debs[0]}" "$work/root"
        PYTHONPATH=$work/root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import sys, zelmusic
assert zelmusic.__file__.startswith(sys.argv[2]), zelmusic.__file__
assert len(zelmusic.open(sys.argv[1])) == 84' "$bundle" "$work/root" || fail "the package's Python package"
    fi
    local deb=${debs[0]}
    [[ $(dpkg-deb -f "$deb" Package) == zelmusic ]] || fail "package $(dpkg-deb -f "$deb" Package)"
    [[ $(dpkg-deb -f "$deb" Version) == "$ZEL_VERSION" ]] || fail "version $(dpkg-deb -f "$deb" Version)"
    # The description names every command of zelbundle.
    local description command
    description=$(dpkg-deb -f "$deb" Description)
    for command in list extract test pack replace diff; do
        grep -qw "$command" <<<"$description" || fail "the package's description leaves out $command"
    done
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    # The programs carry the C++ runtime (programs/CMakeLists.txt): the C libraries are what they need.
    [[ $depends == *"libc6 (>="* && $depends == *"libsndfile1 (>="* && $depends != *"libstdc++"* ]] ||
        fail "depends on \"$depends\""
    local files
    files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
    for file in ./usr/bin/zelextract ./usr/bin/zelbundle ./usr/share/man/man1/zelextract.1.gz \
        ./usr/share/man/man1/zelbundle.1.gz ./usr/share/bash-completion/completions/zelbundle \
        ./usr/share/doc/zelmusic/copyright \
        ./usr/share/doc/zelmusic/format.md; do
        grep -qxF "$file" <<<"$files" || fail "the package lacks $file"
    done
    ! grep -q 'include/\|libzelmusic\|/cmake/' <<<"$files" || fail "the package holds the library"
    # Debian's policy, as lintian checks it (tools/install-deps test installs it), but for the
    # Maintainer field's address, which is the packager's to give (-DZEL_PACKAGE_MAINTAINER).
    if command -v lintian >/dev/null; then
        local tags packages=("$deb")
        [[ -e ${python_debs[0]} ]] && packages+=("${python_debs[0]}")
        tags=$(lintian --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "${packages[@]}" 2>/dev/null |
            grep '^[EW]:') && fail "lintian: $tags"
    fi

    dpkg-deb -x "$deb" "$work/root"
    local bin=$work/root/usr/bin
    [[ $("$bin/zelbundle" --version) == "zelbundle $ZEL_VERSION" ]] || fail "zelbundle --version: $("$bin/zelbundle" --version)"
    mkdir -p "$work/root/music"
    cp "$bundle" "$work/root/music/"
    local status=0
    (cd "$work/root/music" && "$bin/zelextract" >"$work/root/zelextract.out") || status=$?
    ((status == 0)) || fail "the package's zelextract exits with $status"
    same_as_zelextract "$work/root/music" "$work/root/zelextract.out"
    # zelbundle extract writes the same files, and says that entry 5 failed.
    status=0
    "$bin/zelbundle" extract "$bundle" -o "$work/root/zelbundle" -q 2>"$work/root/zelbundle.err" || status=$?
    ((status == 1)) || fail "the package's zelbundle extract exits with $status"
    diff -r --exclude=zelmusic.bun "$expected" "$work/root/zelbundle" >/dev/null ||
        fail "the package's zelbundle extract writes other files"
}

case $step in
    setup | consumer | manual | completion | package) "$step" ;;
    *) fail "no such step" ;;
esac
