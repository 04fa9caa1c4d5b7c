#!/usr/bin/env bash
# Sets up, builds the host program and runs the main job: the example files
# of tests/data/input/example (a Gerber 274X layer and an Excellon drill
# program written for this project) are translated into a job, which is shown;
# the layer rules of the example site folder site/ name their layers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tav_tool
tav=./build/tools/tav/tav
db=./build/main-job-db
rm -rf "$db"
$tav --version
$tav --db "$db" job create example
$tav --db "$db" --site site input tests/data/input/example --job example --step pcb
$tav --db "$db" job show example
