#!/usr/bin/env bash
# The programs, frontend/, the page and the Python module over the public library: every file in
# programs/, frontend/, web/ and python/ includes, of this project's headers, only the public
# ones ("zelmusic/..." or <zelmusic/...>), frontend/'s, and those of its own folder
# (programs/zelbundle/x.h from programs/zelbundle/). A header of ours is one whose path starts with a top folder of the tree.
#
#   include_rule_test.sh SOURCE_DIR
set -euo pipefail
root=$1
cd "$root"

# The top folders of the tree: a header path that starts with one is ours.
declare -A ours=()
for folder in */; do ours[${folder%/}]=1; done

failures=0
while IFS= read -r -d '' file; do
  while IFS= read -r header; do
    [[ $header == */* ]] || continue  # beside the file itself
    [[ -n ${ours[${header%%/*}]:-} ]] || continue  # not ours: the system's or a library's
    [[ $header == zelmusic/* || $header == frontend/* ]] && continue
    [[ ${header%/*} == "${file%/*}" && $header != */../* ]] && continue  # its own folder
    echo "FAIL: $file includes $header, an internal header (only zelmusic/, frontend/ and its own folder)"
    failures=$((failures + 1))
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]+)[">].*/\1/p' "$file")
done < <(find programs frontend web python -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
           -o -name '*.cpp' \) -print0 | sort -z)

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "every include in programs/, frontend/, web/ and python/ keeps to the rule"
