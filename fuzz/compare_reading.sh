#!/usr/bin/env bash
# compare_reading.sh FIRST SECOND FOLDER... : runs two builds of zelbundle's reading commands
# (every form of list, and test, with one and with four threads) on each bundle in the FOLDERs
# (files, or folders of them), each from the same folder under the same name, and fails unless
# both give the same exit status, standard output and standard error, byte for byte.
set -euo pipefail

first=$(realpath "$1")
second=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

forms=(
  "list" "list -l" "list --tsv" "list --json" "list -1" "list -j 1" "list -j 4 -l" "list -j 4 --json"
  "list -j 1 --tsv" "test" "test -j 1" "test -j 4"
)

run() {
  local program=$1 out=$2 form=$3
  local status=0
  # shellcheck disable=SC2086
  (cd "$work" && timeout 120 "$program" $form zelmusic.bun >"$out.stdout" 2>"$out.stderr") || status=$?
  echo "$status" >"$out.status"
}

compared=0
differ=0
while IFS= read -r bundle; do
  cp "$bundle" "$work/zelmusic.bun"
  for form in "${forms[@]}"; do
    run "$first" "$work/a" "$form"
    run "$second" "$work/b" "$form"
    if ! cmp -s "$work/a.status" "$work/b.status" || ! cmp -s "$work/a.stdout" "$work/b.stdout" ||
      ! cmp -s "$work/a.stderr" "$work/b.stderr"; then
      differ=$((differ + 1))
      echo "builds differ on $bundle, zelbundle $form: status $(cat "$work/a.status") and $(cat "$work/b.status")"
      diff "$work/a.stderr" "$work/b.stderr" | head -n 5 || true
      diff "$work/a.stdout" "$work/b.stdout" | head -n 5 || true
    fi
    compared=$((compared + 1))
  done
done < <(find "$@" -maxdepth 1 -type f | sort)

echo "compared the two builds on $compared runs: $differ differ"
((differ == 0))
