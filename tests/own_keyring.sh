#!/usr/bin/env bash
# Runs a test program with a Secret Service of its own: a private D-Bus session
# and an unlocked gnome-keyring whose files live in a scratch folder that goes
# with it. Tests run side by side and save credentials under the same names (a
# camera "frente", the panel's session), which one shared keyring would mix up.
#   own_keyring.sh PROGRAM ARGS...
set -euo pipefail
place=$(mktemp -d /tmp/mv-own-keyring.XXXXXX)
trap 'rm -rf "$place"' EXIT
# Not the keyring of the session this was started from.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
mkdir -m 700 "$place/run" "$place/data"
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf pw | XDG_DATA_HOME="$0/data" XDG_RUNTIME_DIR="$0/run" gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  # The daemon takes its bus name a moment after it answers; a program that
  # asks before would have the bus start another one, with a locked keyring.
  for _ in $(seq 200); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.025
  done
  "$@"
' "$place" "$@"
