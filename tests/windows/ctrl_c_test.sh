#!/usr/bin/env bash
# Ctrl-C while the Windows programs write, under wine: SIGINT to the wine process is what wine
# turns into a console control event (CTRL_C_EVENT, as Ctrl-C at a console gives), which the
# programs' console control handler takes. The temporary files in flight must be gone, the run
# must end with the status of a Ctrl-C, and every file that has its name must be whole.
#
#   ctrl_c_test.sh WORK ZELBUNDLE_EXE ZELEXTRACT_EXE WINE...
#
# Each run is stopped (SIGSTOP) as soon as a temporary file of it is seen and while that file is
# still there, then sent SIGINT and let go on, so that the event always comes while a file is
# written. Run by ctest from tests/windows/windows_tests.cmake.
set -euo pipefail

work=$1 zelbundle=$2 zelextract=$3
shift 3
wine=("$@")

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/in"
cd "$work"

# A 16-bit mono WAV file at 22,050 Hz of `seconds` of silence: 26 MB for 600 s, which take a
# while to write.
little_endian() {
  printf '%b' "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
make_wav() {
  local bytes=$(($2 * 44100))
  {
    printf 'RIFF'; little_endian $((bytes + 36))
    printf 'WAVEfmt '; little_endian 16
    printf '\x01\x00\x01\x00'; little_endian 22050; little_endian 44100; printf '\x02\x00\x10\x00'
    printf 'data'; little_endian "$bytes"
    head -c "$bytes" /dev/zero
  } >"$1"
}
for i in 1 2 3 4 5 6; do make_wav "in/s$i.wav" 600; done
"${wine[@]}" "$zelbundle" pack -q -o big.bun in/s1.wav in/s2.wav in/s3.wav in/s4.wav in/s5.wav in/s6.wav ||
  fail "the bundle could not be packed"
mkdir whole
"${wine[@]}" "$zelbundle" extract -q big.bun -o whole || fail "the bundle could not be extracted"
whole_size=$(stat -c %s whole/zelmusic000.wav)

# interrupt FOLDER COMMAND...: runs the command in the background, catches it writing a
# temporary file in FOLDER, and sends it SIGINT then; sets `status` to its exit status.
interrupt() {
  local folder=$1
  shift
  "$@" &
  local pid=$! caught=
  while kill -0 "$pid" 2>/dev/null; do
    local temporaries=("$folder"/.*.tmp)
    if [[ -e ${temporaries[0]} ]]; then
      kill -STOP "$pid"
      if [[ -e ${temporaries[0]} ]]; then
        caught=${temporaries[0]##*/}
        kill -INT "$pid"
        kill -CONT "$pid"
        break
      fi
      kill -CONT "$pid"
    fi
  done
  status=0
  wait "$pid" || status=$?
  [[ -n $caught ]] || fail "$* ended before a temporary file was caught"
  echo "$*: interrupted while writing $caught; status $status"
}

# check FOLDER SIZE: no temporary file left, and every file whole (of SIZE bytes). A temporary
# that the program deleted while its writer still had it open goes when the handles close, which
# wine's server may do for the ended process a moment after the process is gone: on a busy
# machine the check waits up to 5 s for that.
check() {
  local folder=$1 size=$2 name tries=0
  local left=("$folder"/.*.tmp)
  while [[ -e ${left[0]} ]] && ((tries++ < 50)); do
    sleep 0.1
    left=("$folder"/.*.tmp)
  done
  [[ ! -e ${left[0]} ]] || fail "temporary files left in $folder: ${left[*]##*/}"
  for name in "$folder"/*; do
    [[ -e $name ]] || continue
    [[ $(stat -c %s "$name") == "$size" ]] || fail "$name is $(stat -c %s "$name") bytes, not $size"
  done
}

# A Ctrl-C ends the process with STATUS_CONTROL_C_EXIT, as the system's own handler does; wine
# gives its low byte as the exit status.
ctrl_c_status=$((0xC000013A & 255))

for threads in 1 4; do
  mkdir "out$threads"
  interrupt "out$threads" "${wine[@]}" "$zelbundle" extract -q "-j$threads" big.bun -o "out$threads"
  [[ $status == "$ctrl_c_status" ]] || fail "zelbundle extract -j$threads ended with $status"
  check "out$threads" "$whole_size"
done

mkdir plain
cp big.bun plain/zelmusic.bun
cd plain
interrupt . "${wine[@]}" "$zelextract"
cd ..
[[ $status == "$ctrl_c_status" ]] || fail "zelextract ended with $status"
rm plain/zelmusic.bun
check plain "$whole_size"

mkdir packed
interrupt packed "${wine[@]}" "$zelbundle" pack -q -o packed/p.bun in/s1.wav in/s2.wav in/s3.wav \
  in/s4.wav in/s5.wav in/s6.wav
[[ $status == "$ctrl_c_status" ]] || fail "zelbundle pack ended with $status"
[[ -z $(ls -A packed) ]] || fail "pack left $(ls -A packed)"

cd /
rm -rf "$work"
echo "every temporary file removed on Ctrl-C"
