#!/usr/bin/env bash
# Sets up, builds and runs every test twice: the plain build (preset
# "default", build/) and the address/undefined sanitizer build ("asan",
# build-asan/). Exits non-zero on the first failure. Tests on the real files
# of the shared data folder (../shared/data, or $TAV_TEST_DATA) skip when it
# is absent and are named at the end of each run. JOBS limits the parallel
# jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
