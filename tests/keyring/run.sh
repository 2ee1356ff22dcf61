#!/usr/bin/env bash
# Runs a test program inside a D-Bus session of its own, with a private HOME and
# runtime folder, so its gnome-keyring shares nothing with any other session.
#   run.sh locked PROGRAM ARGS...   a login keyring, unlocked with the password "pw"
#   run.sh absent PROGRAM ARGS...   no keyring at all (the service starts on first use)
set -euo pipefail
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d /tmp/mv-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
# A keyring of the calling session must not be found through its control socket.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export MV_KEYRING_UNLOCK="/usr/bin/python3 $here/unlock.py"
dbus-run-session -- bash -c '
  set -euo pipefail
  if [ "$0" = locked ]; then
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
  fi
  "$@"
' "$mode" "$@"
