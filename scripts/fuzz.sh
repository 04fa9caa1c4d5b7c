#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (preset "fuzz", build-fuzz/)
# and runs each for a fixed time (FUZZ_SECONDS, default 20) from its seeds:
# fuzz/seeds/<target>/ and, for the input readers, the example files of
# tests/data/input/example, with the dictionary fuzz/<target>.dict when there
# is one. A crash, a leak, a hang or an undefined-behaviour finding fails the
# run; the input that found it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
root=$(pwd)
artifacts=$root/build-fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/tav_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/tmp"
  if [ -d "fuzz/seeds/$name" ]; then cp -r fuzz/seeds/"$name"/. "$dir/corpus/"; fi
  if [ "$name" = fuzz_input_readers ]; then cp tests/data/input/example/* "$dir/corpus/"; fi
  # Run in the scratch folder, so that whatever the target writes (jobs,
  # temporary files) goes there and is removed with it.
  dict=()
  if [ -f "fuzz/$name.dict" ]; then dict=(-dict="$root/fuzz/$name.dict"); fi
  if (cd "$dir" && TMPDIR="$dir/tmp" "$root/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" corpus \
        >"$dir/log" 2>&1); then
    echo "$name: $(grep -m1 -o 'Loaded .* inline 8-bit counters)' "$dir/log"); $(grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -1)"
  else
    echo "$name: FAILED" >&2
    tail -n 80 "$dir/log" >&2
    status=1
  fi
done
exit $status
