#!/usr/bin/env bash
# compare_pack.sh FIRST SECOND BUNDLE [FOLDER [LIMIT]]: runs two builds of zelbundle through
# pack, pack --manifest and replace, and fails unless both give the same exit status, standard
# output, standard error and files, byte for byte. The sounds are made with sox (WAV, AIFF, FLAC,
# Ogg; mono and stereo; sounds that cannot be packed), and extracted from BUNDLE (the demo) in
# both WAV forms; each bundle of FOLDER (at most LIMIT, default 40: damaged ones from
# fuzz/make_seeds) goes through extract --manifest, pack --manifest and replace as well.
set -euo pipefail

first=$(realpath "$1")
second=$(realpath "$2")
bundle=$(realpath "$3")
folder=${4:-}
limit=${5:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, shared by both runs (read only).
in=$work/in
mkdir -p "$in"
(
  cd "$in"
  sox -n -r 22050 -c 2 -b 16 a.wav synth 1.5 sine 440 sine 660 2>/dev/null
  sox -n -r 11025 -c 1 -b 8 b.wav synth 0.7 square 220 2>/dev/null
  sox -n -r 32000 -c 2 -b 16 c.aiff synth 0.4 sawtooth 330 2>/dev/null
  sox -n -r 44100 -c 1 -b 24 d.flac synth 0.9 triangle 110 2>/dev/null
  sox -n -r 22050 -c 2 e.ogg synth 0.8 pluck 440 2>/dev/null
  sox -n -r 16000 -c 1 -e floating-point -b 32 f.wav synth 0.3 sine 880 2>/dev/null
  sox -n -r 8000 -c 1 -b 16 g.wav synth 0.000375 sine 100 2>/dev/null   # 3 samples: odd
  sox -n -r 8000 -c 3 -b 16 three.wav synth 0.1 sine 300 2>/dev/null
  sox -n -r 96000 -c 2 -b 16 long.wav synth 110 sine 50 2>/dev/null
  head -c 20000 a.wav >cut.wav
  printf 'RIFF\xff\xff\xff\xffWAVEfmt ' >torn.wav
  echo "not a sound" >text.txt
  mkdir folder.wav
  mkdir demo strict
  cp "$bundle" demo.bun
  "$first" extract demo.bun -o demo --names -q --manifest demo/m.json
  "$first" extract demo.bun -o strict --strict-wav -q 3 7 11
)

runs=0
differ=0
# run NAME ARGS...: both builds, each in a fresh folder of its own (the inputs by absolute path).
run() {
  local name=$1
  shift
  local args=("$@")
  local side
  for side in a b; do
    local program=$first
    [[ $side == b ]] && program=$second
    rm -rf "$work/$side"
    mkdir -p "$work/$side/files"
    local status=0
    (cd "$work/$side/files" && timeout 300 "$program" "${args[@]}" <"${STDIN_FILE:-/dev/null}" \
      >"$work/$side/stdout" 2>"$work/$side/stderr") || status=$?
    echo "$status" >"$work/$side/status"
  done
  [[ -n ${SHOW:-} ]] && { echo "== $name: $(cat "$work/a/status")"; head -c 600 "$work/a/stderr"; head -c 300 "$work/a/stdout"; }
  runs=$((runs + 1))
  if ! cmp -s "$work/a/status" "$work/b/status" || ! cmp -s "$work/a/stdout" "$work/b/stdout" ||
    ! cmp -s "$work/a/stderr" "$work/b/stderr" || ! diff -r -q "$work/a/files" "$work/b/files" >/dev/null; then
    differ=$((differ + 1))
    echo "builds differ on $name: status $(cat "$work/a/status") and $(cat "$work/b/status")"
    diff "$work/a/stderr" "$work/b/stderr" | head -n 10 || true
    diff "$work/a/stdout" "$work/b/stdout" | head -n 10 || true
    diff -r -q "$work/a/files" "$work/b/files" | head -n 5 || true
  fi
}

sounds=($in/a.wav $in/b.wav $in/c.aiff $in/d.flac $in/e.ogg $in/f.wav $in/g.wav)
for j in 1 4; do
  run "pack -j $j" pack -o out.bun -j "$j" "${sounds[@]}"
  run "pack -v -j $j" pack -o out.bun -v -j "$j" "${sounds[@]}"
  run "pack demo files -j $j" pack -o out.bun -v -j "$j" $in/demo/*.wav
  run "pack strict files -j $j" pack -o out.bun -v -j "$j" $in/strict/*.wav $in/demo/DEMO0003.SND.wav
  run "pack bad -j $j" pack -o out.bun -v -j "$j" $in/a.wav $in/three.wav $in/cut.wav $in/torn.wav $in/text.txt \
    $in/folder.wav $in/none.wav $in/long.wav $in/b.wav
  run "pack --manifest -j $j" pack -o out.bun -v -j "$j" --manifest $in/demo/m.json
  run "replace -j $j" replace $in/demo.bun -o out.bun -v -j "$j" 3=$in/a.wav DEMO0005.SND=$in/g.wav \
    70=$in/d.flac --rename 4=NEW.SND --rename 3=X.Y
  run "replace bad -j $j" replace $in/demo.bun -o out.bun -v -j "$j" 3=$in/three.wav 5=$in/long.wav \
    6=$in/none.wav 7=$in/a.wav
done
run "extract --manifest" extract "$in/demo.bun" -o . --names -q --manifest m.json
run "extract --manifest -j 4" extract "$in/demo.bun" -o wav -j 4 --manifest wav/m.json 1-20
run "pack --rename" pack -o out.bun -v --rename 0=FIRST.SND --rename b.wav=SECOND "${sounds[@]}"
run "pack --rename bad" pack -o out.bun --rename 9=X.Y --rename 0=A --rename 0=B --rename zz=Q $in/a.wav
run "pack long names" pack -o out.bun -v $in/demo/DEMO0001.SND.wav $in/text.txt
STDIN_FILE=$in/a.wav run "pack stdin" pack -o out.bun -v -j 4 $in/b.wav - $in/c.aiff
STDIN_FILE=$in/a.wav run "replace stdin" replace $in/demo.bun -o out.bun -v 2=- 9=$in/b.wav
run "pack no output" pack -o $in/folder.wav $in/a.wav
run "pack there" pack -o $in/a.wav $in/b.wav
run "replace named twice" replace $in/demo.bun -o out.bun 3=$in/a.wav 3=$in/b.wav --rename 1=A --rename 1=B
run "replace no record" replace $in/demo.bun -o out.bun 300=$in/a.wav NOPE=$in/b.wav
run "replace itself" replace $in/demo.bun -o $in/demo.bun 3=$in/a.wav
run "pack --force" pack -o $in/../force.bun --force $in/b.wav
run "replace --force" replace $in/demo.bun -o $in/../force.bun --force 3=$in/b.wav

# Manifests edited by hand: each breaks one rule, or points at what is not there.
edit() {
  local name=$1 expression=$2
  sed -e "$expression" "$in/demo/m.json" >"$in/demo/$name.json"
  run "pack --manifest $name" pack -o out.bun --manifest "$in/demo/$name.json"
}
edit version 's/"version": 1/"version": 7/'
edit hex '0,/"name_bytes": "\(..\)/s//"name_bytes": "\1z/'
edit number '0,/"offset": /s//"offset": -/'
edit file '0,/"file": "DEMO0002/s//"file": "NONE0002/'
edit dash '0,/"file": "[^"]*"/s//"file": "-"/'
edit chunk '0,/"sound_tag": "../s//"sound_tag": "00/'
edit source '0,/"source": "file"/s//"source": "disk"/'
edit carried '0,/"source": "file"/s//"source": "bundle"/'
edit carried_elsewhere 's/"bundle": "[^"]*"/"bundle": "nothere.bun"/; 0,/"source": "file"/s//"source": "bundle"/'
edit carried_size 's/"bundle_bytes": [0-9]*/"bundle_bytes": 5/; 0,/"source": "file"/s//"source": "bundle"/'
edit carried_comp '0,/"source": "file"/s//"source": "bundle"/; 0,/"comp_header": "../s//"comp_header": "00/'
printf '[1, 2' >"$in/demo/broken.json"
run "pack --manifest broken" pack -o out.bun --manifest "$in/demo/broken.json"
run "pack --manifest none" pack -o out.bun --manifest "$in/demo/none.json"

if [[ -n $folder ]]; then
  while IFS= read -r damaged; do
    name=$(basename "$damaged")
    mkdir -p "$work/m/$name"
    cp "$damaged" "$work/m/$name/in.bun"
    "$first" extract "$work/m/$name/in.bun" -o "$work/m/$name" --names -q \
      --manifest "$work/m/$name/m.json" >/dev/null 2>&1 || true
    run "extract --manifest $name" extract "$work/m/$name/in.bun" -o . --names -q --manifest m.json
    [[ -f $work/m/$name/m.json ]] && run "pack --manifest $name" pack -o out.bun -v --manifest "$work/m/$name/m.json"
    run "replace $name" replace "$work/m/$name/in.bun" -o out.bun -v 0=$in/a.wav 2=$in/g.wav --rename 1=R.S
  done < <(find "$folder" -maxdepth 1 -type f | sort | head -n "$limit")
fi

echo "compared the two builds on $runs runs: $differ differ"
((differ == 0))
