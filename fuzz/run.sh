#!/usr/bin/env bash
# The fuzz gate: builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers), writes fresh seed corpora, runs every target for a bounded time, two at a time,
# and fails on any finding. Then the release build and the sanitizer build of zelextract must
# give the same files, console text and exit status on every seed and corpus bundle.
#
# ZEL_FUZZ_SECONDS (default 60) is the time per target; ZEL_FUZZ_JOBS (default 2) how many run
# at once. Findings are kept in build/fuzz/run/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${ZEL_FUZZ_SECONDS:-60}
jobs=${ZEL_FUZZ_JOBS:-2}
build=build/fuzz
run=$build/run

cmake --preset fuzz
cmake --build "$build" --target fuzz_extract fuzz_lz_decode fuzz_codecs fuzz_sound_header \
  fuzz_structured_extract fuzz_lz_roundtrip fuzz_pack_roundtrip fuzz_safe_names fuzz_json_text \
  fuzz_manifest fuzz_sound_input fuzz_name_printing zel_make_seeds zelextract

rm -rf "$run"
mkdir -p "$run/findings" "$run/logs"
"$build/fuzz/zel_make_seeds" "$run/corpus"
# The targets of names, JSON text and printing start from nothing.
mkdir -p "$run/corpus/safe_names" "$run/corpus/json_text" "$run/corpus/name_printing"

# target, then its longest input: a payload is read up to 16,384 bytes, so the codec targets
# reach full 10,000-byte blocks from literals alone; a block to compress is 10,000 bytes (and
# its depth byte, and some more to see a longer one refused); the structured targets read their
# input as choices, and build bundles of MiB from a few KB of them.
targets=(
  "extract 8192"
  "lz_decode 16384"
  "codecs 16385"
  "sound_header 8192"
  "structured_extract 4096"
  "lz_roundtrip 10100"
  "pack_roundtrip 4096"
  "safe_names 4096"
  "json_text 4096"
  "manifest 16384"
  "sound_input 8192"
  "name_printing 4096"
)

fuzz_one() {
  local target=$1 max_len=$2
  local dict=()
  case $target in extract | sound_header) dict=(-dict=fuzz/bundle.dict) ;; esac
  local status=0
  "$build/fuzz/fuzz_$target" "$run/corpus/$target" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$run/findings/$target-" \
    >"$run/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$run/logs/$target.status"
}

pending=()
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  echo "fuzzing $target for ${seconds}s"
  fuzz_one "$target" "$max_len" &
  pending+=($!)
  if ((${#pending[@]} >= jobs)); then
    wait "${pending[@]}"
    pending=()
  fi
done
((${#pending[@]})) && wait "${pending[@]}"

failed=0
for entry in "${targets[@]}"; do
  read -r target _ <<<"$entry"
  log=$run/logs/$target.log
  status=$(cat "$run/logs/$target.status")
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  [[ -z "$summary" ]] && summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$target: status $status, ${executions:-?} executions; $summary"
  if [[ "$status" != 0 ]]; then
    failed=1
    echo "---- $target found a fault; the end of its log:"
    tail -n 60 "$log"
    echo "---- findings:"
    ls -l "$run/findings" || true
  fi
done
if ((failed)); then
  echo "fuzzing found faults" >&2
  exit 1
fi

# The release build against the sanitizer build, on every bundle seed and what the fuzzer
# added to the corpus: the release preset's zelextract where that build folder is there (as
# after README's test command), else one built alone in build/fz.
if [[ -e build/release/CMakeCache.txt ]]; then
  release=build/release
else
  release=build/fz
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_TESTS=OFF
fi
cmake --build "$release" --target zelextract
fuzz/compare_builds.sh "$release/programs/zelextract" "$build/programs/zelextract" "$run/corpus/extract"
