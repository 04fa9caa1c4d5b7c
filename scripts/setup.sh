#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing (the package lists are refreshed first). Safe to run again.
set -euo pipefail
# pcb-rnd is the real peer of the IPC-D-356 writer tests, tcsh of the info csh answers
# (those tests skip without them); gerbv is the peer the Gerber benchmarks are
# measured against.
# clang and its runtime libraries (libFuzzer, sanitizers) build the fuzz targets.
# xmllint (libxml2-utils) checks IPC-2581 documents against the schema.
# view3dscene gives tovrmlx3d, the peer that reads the VRML scenes.
PKGS=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev libexpat1-dev libpolyclipping-dev libcli11-dev zstd pcb-rnd tcsh
      clang libclang-rt-dev gerbv libxml2-utils view3dscene)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
