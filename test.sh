#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests.
# Extra arguments go to ctest (for example: ./test.sh -L fast, ./test.sh -R Vrlib).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
preset=dev
[[ -n "${CI:-}" ]] && preset=ci
"$top/scripts/configure.sh" "$preset"
cmake --build "$top/build"
cd "$top/build"
export QT_QPA_PLATFORM=offscreen
export BREVANT_NONINTERACTIVE=1
jobs=$(nproc)
if [[ $# -eq 0 ]]; then
  set -- -L fast
fi
ctest --output-on-failure -j "$jobs" "$@"
