#!/usr/bin/env bash
# Configures build/ with the given preset (dev unless told), once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-dev}
cd "$top"
if [[ ! -f build/build.ninja ]]; then
  cmake --preset "$preset"
fi
