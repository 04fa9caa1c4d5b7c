#!/usr/bin/env bash
# Sets up, builds the host program and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tav_tool
./build/tools/tav/tav --version
./build/tools/tav/tav --help
