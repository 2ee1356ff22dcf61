#!/usr/bin/env bash
# A private X server with a window manager and a tray host (the application
# needs a tray to start). Expects a D-Bus session with a Secret Service (scripts/test).
# Arguments name test files to run alone; without any, all of them run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../on_display.sh" bash -c '
  openbox >/dev/null 2>&1 &
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
    >/dev/null 2>&1 &
  sleep 1
  dir=$0
  if [ $# -eq 0 ]; then set -- "$dir"/*.test.mjs; fi
  node --experimental-websocket --test --test-concurrency=1 "$@"
' "$here" "$@"
