#!/usr/bin/env bash
# Runs a GL test program (tests/<folder>/*_gl.cpp) on a virtual X server of its
# own, so GL widgets get a real context (Mesa) whatever the caller's display is.
# Xvfb picks a free display number itself (-displayfd), so parallel ctest runs do
# not race for one as `xvfb-run -a` can. Without Xvfb the program runs on the
# caller's display, or offscreen without one, and its tests skip for want of GL.
set -uo pipefail
if command -v Xvfb >/dev/null 2>&1; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$dir"; exit 143' TERM INT HUP
  # No deadline of our own: a busy machine may take long to start the server,
  # and ctest's time limit ends a test that waits for ever.
  until [[ -s "$dir/display" ]]; do
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -s "$dir/display" ]]; then
    export DISPLAY=":$(tr -d '\n' <"$dir/display")"
    export QT_QPA_PLATFORM=xcb
    # In the background, so that a timeout's TERM reaches the trap at once and
    # the X server does not outlive the test.
    "$@" &
    child=$!
    trap 'kill "$child" "$xvfb" 2>/dev/null; rm -rf "$dir"; exit 143' TERM INT HUP
    wait "$child"
    rc=$?
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    exit $rc
  fi
  kill "$xvfb" 2>/dev/null
  cat "$dir/xvfb.log" >&2
fi
if [[ -n "${DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
exec "$@"
