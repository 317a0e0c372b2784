#!/usr/bin/env bash
# Runs the built tests with every helper program they start slow to begin:
# each of the programs below found on PATH is put behind a wrapper that sleeps
# SECONDS before it runs. A test that passes here does not depend on how fast
# the machine starts a program.
#
#   scripts/slow-helpers.sh SECONDS [ctest arguments]     (default: -L fast)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
delay=${1:?usage: slow-helpers.sh SECONDS [ctest arguments]}
shift
[[ $# -eq 0 ]] && set -- -L fast
wrappers=$(mktemp -d)
trap 'rm -rf "$wrappers"' EXIT
for program in python3 Xvfb openbox xdotool psql ogr2ogr ogrinfo gdalinfo pdftoppm pdftotext pdfunite openssl runuser; do
  real=$(command -v "$program") || continue
  printf '#!/bin/sh\nsleep %s\nexec %q "$@"\n' "$delay" "$real" >"$wrappers/$program"
  chmod +x "$wrappers/$program"
done
cd "$top/build"
PATH="$wrappers:$PATH" QT_QPA_PLATFORM=offscreen BREVANT_NONINTERACTIVE=1 ctest --output-on-failure -j "$(nproc)" "$@"
