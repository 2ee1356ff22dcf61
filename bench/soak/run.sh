#!/usr/bin/env bash
# The 20-minute soak of the real app with faults (soak.mjs): a private D-Bus
# session with a real gnome-keyring (login keyring, password "pw"), a private X
# server with a window manager and a tray host. Run as root (it mounts a small
# disk for the data folder). SOAK_MINUTES shortens or lengthens it.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build >/dev/null
home=$(mktemp -d /tmp/mv-soak-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
export QTWEBENGINE_DISABLE_SANDBOX=1
HOME="$home" dbus-run-session -- bash -c '
  eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
    openbox >/dev/null 2>&1 &
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false >/dev/null 2>&1 &
    sleep 1
    node --experimental-websocket bench/soak/soak.mjs"
'
