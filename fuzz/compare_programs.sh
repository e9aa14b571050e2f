#!/usr/bin/env bash
# compare_programs.sh FIRST SECOND FOLDER [LIMIT]: runs two builds' programs (FIRST and SECOND are
# the folders that hold zelextract and zelbundle, e.g. build/release/programs) through every
# command on each bundle in FOLDER (at most LIMIT of them, default 300, in name order), each in a
# fresh folder of its own, and fails unless both give the same exit statuses, the same standard
# output and standard error (but for the time a run took), and the same files with the same
# bytes.
#
# The commands: zelextract; zelbundle list in every form, test, extract (-v, -q, --names,
# --strict-wav, -n over a second run, --max-output, -o -, one thread and four), extract
# --manifest then pack --manifest of what it wrote, and replace of entry 0 with its own file.
set -euo pipefail

first=$(realpath "$1")
second=$(realpath "$2")
folder=$3
limit=${4:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_all PROGRAMS BUNDLE OUT: every command, each one's status, standard output and standard
# error kept in OUT/log, the files written in OUT/files.
run_all() {
  local programs=$1 bundle=$2 out=$3
  local zelextract=$programs/zelextract zelbundle=$programs/zelbundle
  mkdir -p "$out/files"
  cp "$bundle" "$out/files/zelmusic.bun"
  cd "$out/files"
  step() {
    local name=$1
    shift
    local status=0
    timeout 120 "$@" >"$out/stdout" 2>"$out/stderr" </dev/null || status=$?
    {
      echo "== $name: status $status"
      cat "$out/stdout"
      echo "-- stderr"
      # The time a run took is the one thing that may differ.
      sed -E 's/, [0-9]+\.[0-9]+ seconds$/, T seconds/' "$out/stderr"
    } >>"$out/log"
  }
  step zelextract "$zelextract"
  step list "$zelbundle" list
  step list-l "$zelbundle" list -l
  step list-1 "$zelbundle" list -1
  step list-tsv "$zelbundle" list --tsv
  step list-json "$zelbundle" list --json
  step list-j4 "$zelbundle" list -l -j 4
  step test "$zelbundle" test
  step test-j4 "$zelbundle" test -j 4
  step extract-v "$zelbundle" extract -o x1 -v -j 1
  step extract-v-j4 "$zelbundle" extract -o x2 -v -j 4
  step extract-names "$zelbundle" extract -o x3 --names -q
  step extract-strict "$zelbundle" extract -o x4 --strict-wav --names -v
  step extract-again "$zelbundle" extract -o x1 -v
  step extract-skip "$zelbundle" extract -o x1 -n -v
  step extract-force "$zelbundle" extract -o x1 -f 0-3 5 -v
  step extract-limit "$zelbundle" extract -o x5 --max-output 200K -v
  step extract-stdout "$zelbundle" extract -o - 1
  step extract-manifest "$zelbundle" extract -o x6 --names --manifest x6/manifest.json
  step pack-manifest "$zelbundle" pack --manifest x6/manifest.json -o packed.bun -v
  if [[ -f x1/zelmusic000.wav ]]; then
    step replace "$zelbundle" replace zelmusic.bun -o replaced.bun -v 0=x1/zelmusic000.wav
  fi
  cd - >/dev/null
  rm "$out/files/zelmusic.bun"
}

compared=0
differ=0
while IFS= read -r bundle; do
  rm -rf "$work/a" "$work/b"
  run_all "$first" "$(realpath "$bundle")" "$work/a"
  run_all "$second" "$(realpath "$bundle")" "$work/b"
  if ! cmp -s "$work/a/log" "$work/b/log" || ! diff -r -q "$work/a/files" "$work/b/files" >/dev/null; then
    differ=$((differ + 1))
    echo "builds differ on $bundle"
    diff "$work/a/log" "$work/b/log" | head -n 20 || true
    diff -r -q "$work/a/files" "$work/b/files" | head -n 5 || true
  fi
  compared=$((compared + 1))
done < <(find "$folder" -maxdepth 2 -type f | sort | head -n "$limit")

echo "compared the two builds' programs on $compared bundles: $differ differ"
((differ == 0))
