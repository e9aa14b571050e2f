#!/usr/bin/env bash
# compare_builds.sh FIRST SECOND FOLDER [LIMIT]: runs two builds of zelextract on each bundle in
# FOLDER (at most LIMIT of them, default 300, in name order), each in a fresh folder of its own,
# and fails unless both give the same exit status, the same standard output, nothing on
# standard error and the same files with the same bytes.
set -euo pipefail

first=$1
second=$2
folder=$3
limit=${4:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

extract() {
  local program=$1 bundle=$2 out=$3
  mkdir -p "$out/files"
  cp "$bundle" "$out/files/zelmusic.bun"
  local status=0
  (cd "$out/files" && timeout 120 "$program" >"$out/stdout" 2>"$out/stderr") || status=$?
  echo "$status" >"$out/status"
  rm "$out/files/zelmusic.bun"
}

compared=0
differ=0
while IFS= read -r bundle; do
  rm -rf "$work/a" "$work/b"
  extract "$(realpath "$first")" "$bundle" "$work/a"
  extract "$(realpath "$second")" "$bundle" "$work/b"
  if ! cmp -s "$work/a/status" "$work/b/status" || ! cmp -s "$work/a/stdout" "$work/b/stdout" ||
    [[ -s "$work/a/stderr" || -s "$work/b/stderr" ]] || ! diff -r -q "$work/a/files" "$work/b/files" >/dev/null; then
    differ=$((differ + 1))
    echo "builds differ on $bundle: status $(cat "$work/a/status") and $(cat "$work/b/status")"
    head -c 2000 "$work/a/stderr" "$work/b/stderr"
    diff -r -q "$work/a/files" "$work/b/files" | head -n 5 || true
  fi
  compared=$((compared + 1))
done < <(find "$folder" -maxdepth 1 -type f | sort | head -n "$limit")

echo "compared the two builds on $compared bundles: $differ differ"
((differ == 0))
