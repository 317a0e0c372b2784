#!/usr/bin/env bash
# Installs what is missing, builds and starts brevant (arguments are passed on).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/configure.sh" dev
cmake --build "$top/build" --target brevant _Renewer brevant-send
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$top/build/bin/brevant" "$@"
fi
exec "$top/build/bin/brevant" "$@"
