#!/usr/bin/env bash
# compare_extract.sh FIRST SECOND FOLDER... : runs two builds' zelextract and zelbundle extract
# (FIRST and SECOND are build folders holding programs/zelextract and programs/zelbundle) on every
# bundle in the FOLDERs (files, or folders of them), with the options that change what extract
# writes or says, each run in a fresh folder of its own; fails unless every run gives the same
# exit status, standard output, standard error (the seconds of the summary aside) and files,
# with the same bytes and the same hard links.
set -euo pipefail

first=$(realpath "$1")
second=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The variants of a run: a name, then the command. Each runs in a folder holding the bundle as
# zelmusic.bun (zelextract) or b.bun; "again:" runs the command after a plain extract into out.
variants=(
  "zelextract-1|ZEL_THREADS=1 zelextract"
  "zelextract-4|ZEL_THREADS=4 zelextract"
  "zelextract-again|again:ZEL_THREADS=4 zelextract"
  "plain|zelbundle extract b.bun -o out"
  "v-j1|zelbundle extract b.bun -o out -v -j 1"
  "v-j4|zelbundle extract b.bun -o out -v -j 4"
  "q|zelbundle extract b.bun -o out -q -j 4"
  "names|zelbundle extract b.bun -o out --names -v -j 4"
  "strict|zelbundle extract b.bun -o out --strict-wav -v -j 4"
  "max|zelbundle extract b.bun -o out --max-output 3000 -v -j 4"
  "max-mid|zelbundle extract b.bun -o out --max-output 300000 -v -j 4"
  "max-edge|zelbundle extract b.bun -o out --max-output 44 -j 1"
  "ranges|zelbundle extract b.bun 0-3 7 2 -o out -v -j 4"
  "name|zelbundle extract b.bun DEMO0003.SND demo0005.snd -o out -v -j 4"
  "name-missing|zelbundle extract b.bun SONG.ZEL -o out -v"
  "stdout|zelbundle extract b.bun 0 -o - -v"
  "stdout-strict|zelbundle extract b.bun 1 -o - --strict-wav"
  "n|again:zelbundle extract b.bun -o out -n -v -j 4"
  "f|again:zelbundle extract b.bun -o out -f -v -j 4"
  "refuse|again:zelbundle extract b.bun -o out -j 4"
  "manifest|zelbundle extract b.bun -o out --manifest out/m.json -j 4"
)

run_one() {
  local build=$1 bundle=$2 command=$3 out=$4
  mkdir -p "$out/files"
  cp "$bundle" "$out/files/zelmusic.bun"
  cp "$bundle" "$out/files/b.bun"
  local again=0
  if [[ $command == again:* ]]; then
    again=1
    command=${command#again:}
  fi
  command=${command/zelextract/$build/programs/zelextract}
  command=${command/zelbundle/$build/programs/zelbundle}
  local status=0
  (
    cd "$out/files"
    if ((again)); then
      if [[ $command == *zelextract* ]]; then
        ZEL_THREADS=1 "$build/programs/zelextract" >/dev/null 2>&1 || true
      else
        "$build/programs/zelbundle" extract b.bun -o out -q >/dev/null 2>&1 || true
      fi
    fi
    eval "timeout 120 $command" >"$out/stdout" 2>"$out/stderr"
  ) || status=$?
  echo "$status" >"$out/status"
  sed -i -E 's/, [0-9]+\.[0-9]{3} seconds$/, (seconds)/' "$out/stderr"
  rm "$out/files/zelmusic.bun" "$out/files/b.bun"
  # The files, their sizes and link counts, by path.
  (cd "$out/files" && find . -printf '%y %n %s %p\n' | sort >"$out/listing")
}

compared=0
differ=0
while IFS= read -r bundle; do
  for variant in "${variants[@]}"; do
    name=${variant%%|*}
    command=${variant#*|}
    rm -rf "$work/a" "$work/b"
    run_one "$first" "$bundle" "$command" "$work/a"
    run_one "$second" "$bundle" "$command" "$work/b"
    if ! cmp -s "$work/a/status" "$work/b/status" || ! cmp -s "$work/a/stdout" "$work/b/stdout" ||
      ! cmp -s "$work/a/stderr" "$work/b/stderr" || ! cmp -s "$work/a/listing" "$work/b/listing" ||
      ! diff -r -q "$work/a/files" "$work/b/files" >/dev/null; then
      differ=$((differ + 1))
      echo "builds differ on $bundle, $name: status $(cat "$work/a/status") and $(cat "$work/b/status")"
      diff "$work/a/stderr" "$work/b/stderr" | head -n 6 || true
      diff "$work/a/stdout" "$work/b/stdout" | head -n 6 || true
      diff "$work/a/listing" "$work/b/listing" | head -n 6 || true
    fi
    compared=$((compared + 1))
  done
done < <(for folder in "$@"; do find "$folder" -type f; done | sort)

echo "compared the two builds in $compared runs: $differ differ"
((differ == 0))
