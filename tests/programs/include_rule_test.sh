#!/usr/bin/env bash
# The programs, frontend/ and the page over the public library: every file in programs/,
# frontend/ and web/ includes, of this project's headers, only the public ones ("zelmusic/..." or
# <zelmusic/...>), frontend/'s, and those of its own folder (programs/zelbundle/x.h from
# programs/zelbundle/). A header of ours is one whose path starts with a top folder of the tree.
#
# The known exceptions below, each a file and the header it may include, are what still reaches
# the internals until the packing side moves into the library: the list may only shrink, so an
# exception that no longer happens fails too.
#
#   include_rule_test.sh SOURCE_DIR
set -euo pipefail
root=$1
cd "$root"

known=(
  "frontend/sound_file.cpp format/format.h"
  "frontend/sound_file.cpp io/input_stream.h"
  "programs/make_demo_bundle.cpp format/endian.h"
  "programs/make_demo_bundle.cpp writer/bundle_writer.h"
  "programs/make_demo_bundle.cpp writer/pack_sound.h"
  "programs/make_demo_bundle.cpp writer/sound_builder.h"
  "programs/zelbundle/entries.cpp api/diagnostics.h"
  "programs/zelbundle/entries.h bundle/directory.h"
  "programs/zelbundle/entries.h bundle/entry_workers.h"
  "programs/zelbundle/entries.h bundle/extract.h"
  "programs/zelbundle/entries.h format/diagnostic.h"
  "programs/zelbundle/entries.h io/input_stream.h"
  "programs/zelbundle/entries.h listing/entries.h"
  "programs/zelbundle/entries.h listing/safe_names.h"
  "programs/zelbundle/entries.h output/sound_header.h"
  "programs/zelbundle/json_text.h listing/json_text.h"
  "programs/zelbundle/manifest.cpp format/endian.h"
  "programs/zelbundle/manifest.cpp format/format.h"
  "programs/zelbundle/manifest.h bundle/extract.h"
  "programs/zelbundle/sound_encoding.cpp io/atomic_file.h"
)

# The top folders of the tree: a header path that starts with one is ours.
declare -A ours=()
for folder in */; do ours[${folder%/}]=1; done

declare -A is_known=() found=()
for entry in "${known[@]}"; do is_known[$entry]=1; done
failures=0
while IFS= read -r -d '' file; do
  while IFS= read -r header; do
    [[ $header == */* ]] || continue  # beside the file itself
    [[ -n ${ours[${header%%/*}]:-} ]] || continue  # not ours: the system's or a library's
    [[ $header == zelmusic/* || $header == frontend/* ]] && continue
    [[ ${header%/*} == "${file%/*}" && $header != */../* ]] && continue  # its own folder
    entry="$file $header"
    found[$entry]=1
    if [[ -z ${is_known[$entry]:-} ]]; then
      echo "FAIL: $file includes $header, an internal header (only zelmusic/, frontend/ and its own folder)"
      failures=$((failures + 1))
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]+)[">].*/\1/p' "$file")
done < <(find programs frontend web -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
           -o -name '*.cpp' \) -print0 | sort -z)

for entry in "${known[@]}"; do
  if [[ -z ${found[$entry]:-} ]]; then
    echo "FAIL: known exception \"$entry\" no longer happens: take it off the list"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "every include in programs/, frontend/ and web/ keeps to the rule (${#known[@]} known exceptions)"
