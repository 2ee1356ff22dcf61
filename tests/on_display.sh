#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (1280x800, 24 bits, or the
# size in MV_DISPLAY_SIZE, e.g. 1366x768), which ends with it. The X server takes a free display number itself (-displayfd),
# so tests started at the same moment never pick the same one, as two
# `xvfb-run -a` can: each guesses from the lock files before its server runs.
#   on_display.sh COMMAND ARGS...
set -euo pipefail
place=$(mktemp -d /tmp/mv-display.XXXXXX)
mkfifo "$place/number"
Xvfb -displayfd 3 -screen 0 "${MV_DISPLAY_SIZE:-1280x800}x24" -nolisten tcp 3>"$place/number" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$place"' EXIT
# The number comes once the server accepts clients; nothing if it could not start.
number=$(head -n1 "$place/number" || true)
if [ -z "$number" ]; then
  echo "on_display.sh: Xvfb no arrancó" >&2
  exit 1
fi
export DISPLAY=":$number"
unset XAUTHORITY
"$@"
