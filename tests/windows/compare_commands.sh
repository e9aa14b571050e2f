#!/usr/bin/env bash
# Every zelbundle command, run by the Linux build and by the Windows build under wine, each in a
# folder of its own with the same files: the standard output, standard error and exit status of
# each run, and every file made, must be the same bytes (times in the summaries aside).
#
#   compare_commands.sh WORK LINUX_BUILD WINDOWS_BIN WINE...
#
# Skipped (status 77) when the Linux programs have not been built. Run by ctest from
# tests/windows/windows_tests.cmake.
set -euo pipefail

work=$1 linux_build=$2 windows_bin=$3
shift 3
wine=("$@")

linux_zelbundle=$linux_build/programs/zelbundle
linux_make_demo=$linux_build/demo-maker/make_demo_bundle
if [[ ! -x $linux_zelbundle || ! -x $linux_make_demo ]]; then
  echo "SKIP: no Linux programs in $linux_build (build the release preset first)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows" "$work/runs"

# The bundles both systems start from: the demo, made by each system's own demo maker (which
# must agree too), one cut short and one with bytes overwritten in its entries.
"$linux_make_demo" "$work/linux/zelmusic.bun" >/dev/null
(cd "$work/windows" && "${wine[@]}" "$windows_bin/make_demo_bundle.exe" zelmusic.bun >/dev/null)
cmp "$work/linux/zelmusic.bun" "$work/windows/zelmusic.bun" || { echo "FAIL: the demo bundles differ"; exit 1; }
for side in linux windows; do
  head -c 6000000 "$work/$side/zelmusic.bun" >"$work/$side/cut.bun"
  cp "$work/$side/zelmusic.bun" "$work/$side/damaged.bun"
  for at in 40000 900000 3000000 7000000; do
    printf 'XOMPbroken' | dd of="$work/$side/damaged.bun" bs=1 seek=$at conv=notrunc status=none
  done
  mkdir "$work/$side/folder.bun"
done
# The new sounds for --match, in forms the demo's entries have not: 0.75 s of 48 kHz stereo and
# 1.2 s of 8 kHz mono, 16-bit PCM tones (440 Hz, and 660 Hz in the right channel).
write_wav() {
  perl -e '
    my ($rate, $channels, $seconds, $path) = @ARGV;
    my $data = "";
    for my $i (0 .. int($rate * $seconds) - 1) {
      for my $c (0 .. $channels - 1) {
        $data .= pack("s<", int(12000 * sin(2 * 3.14159265358979 * (440 + 220 * $c) * $i / $rate)));
      }
    }
    open(my $file, ">:raw", $path) or die "$path: $!";
    print $file "RIFF", pack("V", 36 + length $data), "WAVEfmt ",
      pack("VvvVVvv", 16, 1, $channels, $rate, $rate * $channels * 2, $channels * 2, 16),
      "data", pack("V", length $data), $data;' "$@"
}
write_wav 48000 2 0.75 "$work/linux/wide.wav"
write_wav 8000 1 1.2 "$work/linux/narrow.wav"
cp "$work/linux/wide.wav" "$work/linux/narrow.wav" "$work/windows/"

commands=0
differences=0

# same ARGUMENTS...: zelbundle ARGUMENTS on both systems; what they print and return compared.
same() {
  commands=$((commands + 1))
  local n=$commands side status
  for side in linux windows; do
    status=0
    if [[ $side == linux ]]; then
      (cd "$work/linux" && "$linux_zelbundle" "$@" >"$work/runs/$n.$side.out" 2>"$work/runs/$n.$side.err" </dev/null) || status=$?
    else
      (cd "$work/windows" && "${wine[@]}" "$windows_bin/zelbundle.exe" "$@" >"$work/runs/$n.$side.out" 2>"$work/runs/$n.$side.err" </dev/null) || status=$?
    fi
    echo "$status" >"$work/runs/$n.$side.status"
    # Times in the summaries: "..., 0.12 seconds" and "(91.9 %), 1.51 s".
    sed -i -E 's/[0-9]+\.[0-9]+ (seconds|s)$/T \1/' "$work/runs/$n.$side.err"
  done
  local what
  for what in out err status; do
    if ! cmp -s "$work/runs/$n.linux.$what" "$work/runs/$n.windows.$what"; then
      differences=$((differences + 1))
      echo "DIFFERENT $what of: zelbundle $*"
      diff <(head -c 2000 "$work/runs/$n.linux.$what" | cat -v) <(head -c 2000 "$work/runs/$n.windows.$what" | cat -v) | head -10 || true
    fi
  done
}

# Reading.
same list
same list -l
same list -1
same list --tsv
same list --json
same list -j1 --json damaged.bun
same list cut.bun
same list folder.bun
same list missing.bun
same test
same test -j1 damaged.bun
same test cut.bun
# Extracting.
same extract -o plain -q
same extract -o named --names -q
same extract -o strict --strict-wav -q
same extract -o manifested --names --manifest manifested/m.json -q
same extract -o - 3
same extract -v -o some 0-5 DEMO0010.SND
same extract -o plain -q
same extract -o plain -f -q 0-3
same extract -o plain -n -v 0-3
same extract damaged.bun -o damaged
same extract -j1 damaged.bun -o damaged1 --names
same extract cut.bun -o cut
same extract -o capped --max-output 100000 -q
same extract -o plain 900
same extract -o plain NOPE.SND
# Packing, from the extracted files and from the manifest.
same pack -o packed.bun plain/zelmusic000.wav plain/zelmusic001.wav named/DEMO0002.SND.wav
same pack -v -o packed-v.bun --rename 0=FIRST.SND --rename 1=CON.SND --rename 2=A:B.SND \
  plain/zelmusic010.wav plain/zelmusic011.wav plain/zelmusic012.wav
same extract packed-v.bun -o packed-names --names -v
same pack -o whole.bun --manifest manifested/m.json
same pack -o whole.bun --manifest manifested/m.json
same pack -o whole.bun --force -q --manifest manifested/m.json
same pack -o bad.bun plain/zelmusic000.wav missing.wav folder.bun
same pack -j1 -o all.bun plain/zelmusic000.wav plain/zelmusic001.wav plain/zelmusic002.wav \
  plain/zelmusic003.wav plain/zelmusic004.wav plain/zelmusic005.wav
# Replacing, into a new bundle and over the bundle itself.
same replace zelmusic.bun -o replaced.bun 3=plain/zelmusic005.wav --rename 1=NEW.SND
same replace zelmusic.bun -o replaced.bun 3=plain/zelmusic005.wav
same replace zelmusic.bun -o zelmusic.bun 3=plain/zelmusic005.wav
same replace zelmusic.bun -o zelmusic.bun --force -q 4=plain/zelmusic006.wav DEMO0007.SND=plain/zelmusic008.wav
same list -l zelmusic.bun
same replace damaged.bun -o from-damaged.bun 0=plain/zelmusic001.wav
same extract replaced.bun -o replaced -q
# Replacing and packing with --match: each new sound resampled and mixed by libsoxr to its
# entry's form.
same replace zelmusic.bun -o matched.bun --match 3=wide.wav 5=narrow.wav 6=plain/zelmusic000.wav
same extract matched.bun -o matched -q 3 5 6
for side in linux windows; do
  cp -r "$work/$side/manifested" "$work/$side/rematched"
  cp "$work/$side/wide.wav" "$work/$side/rematched/$(cd "$work/$side/manifested" && ls | grep -v '\.json$' | head -n 1)"
done
same pack -o rematched.bun --match --manifest rematched/m.json
same pack -o unmatched.bun --manifest rematched/m.json
# The command line.
same lsit
same extract --names=yes
same --version
same --help
same extract --help

# Every file made, byte for byte.
files=$(cd "$work/linux" && find . -type f | wc -l)
if ! diff -r "$work/linux" "$work/windows" >"$work/runs/files.diff"; then
  differences=$((differences + 1))
  echo "DIFFERENT files:"
  head -20 "$work/runs/files.diff"
fi
echo "$commands commands, $files files compared: $differences differences"
((differences == 0)) || exit 1
[[ -n ${ZEL_KEEP_WORK:-} ]] || rm -rf "$work"
