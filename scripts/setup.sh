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
# hp2xx renders the HP-GL writer's plot files.
# libwxbase3.2-1 is the one library idf2vrml needs beyond the kicad .deb (below).
PKGS=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev libexpat1-dev libpolyclipping-dev libcli11-dev zstd pcb-rnd tcsh
      clang libclang-rt-dev gerbv libxml2-utils view3dscene
      libwxbase3.2-1 hp2xx)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# idf2vrml of the kicad package is the peer of the IDF writer tests. The whole
# package pulls in hundreds of megabytes, so only the program and its scene
# library are unpacked from the .deb into /opt/kicad-idf, and a small wrapper
# /usr/local/bin/idf2vrml runs it with that library.
if ! command -v idf2vrml >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  tmp=$(mktemp -d) && chmod 755 "$tmp"
  if (cd "$tmp" && apt-get download kicad) || { $SUDO apt-get update && (cd "$tmp" && apt-get download kicad); }; then
    $SUDO mkdir -p /opt/kicad-idf
    dpkg-deb --fsys-tarfile "$tmp"/kicad_*.deb |
      $SUDO tar -x -C /opt/kicad-idf ./usr/bin/idf2vrml ./usr/lib/x86_64-linux-gnu/libkicad_3dsg.so.2.0.0 \
        ./usr/lib/x86_64-linux-gnu/libkicad_3dsg.so
    printf '%s\n' '#!/bin/sh' \
      'LD_LIBRARY_PATH=/opt/kicad-idf/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} exec /opt/kicad-idf/usr/bin/idf2vrml "$@"' |
      $SUDO tee /usr/local/bin/idf2vrml >/dev/null
    $SUDO chmod 755 /usr/local/bin/idf2vrml
  else
    echo "setup: the kicad package cannot be downloaded; the idf2vrml tests will skip" >&2
  fi
  rm -rf "$tmp"
fi
