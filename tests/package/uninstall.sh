#!/bin/bash
# The uninstaller over a stand-in install: it ends the running program and
# removes it with its menu entry, icon and start-at-login entry; the data
# folder and the keyring credentials stay unless asked for with --all. Needs
# the D-Bus session with a Secret Service that scripts/test provides.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d "${TMPDIR:-/tmp}/mv-uninstall.XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
app_id=com.mvdevs.morvask
export HOME=$t/home XDG_DATA_HOME=$t/data XDG_CONFIG_HOME=$t/config XDG_CACHE_HOME=$t/cache

# installed: the program (a long sleep under its name, so it runs as it), the
# entries a real install and a first run make, data, a cache and a credential.
installed() {
  local r=$XDG_DATA_HOME/mv-cuentra
  mkdir -p "$r" "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/icons/hicolor/scalable/apps" \
    "$XDG_CONFIG_HOME/autostart" "$XDG_DATA_HOME/$app_id/webview" "$XDG_CACHE_HOME/MV Cuentra/QtWebEngine"
  cp "$(command -v sleep)" "$r/mv-cuentra"
  cp "$root/packaging/linux/uninstall.sh" "$r/uninstall.sh"
  echo "[Desktop Entry]" >"$XDG_DATA_HOME/applications/$app_id.desktop"
  echo "<svg/>" >"$XDG_DATA_HOME/icons/hicolor/scalable/apps/$app_id.svg"
  echo "[Desktop Entry]" >"$XDG_CONFIG_HOME/autostart/$app_id.desktop"
  echo '{}' >"$XDG_DATA_HOME/$app_id/config.json"
  printf 'clave' | secret-tool store --label=prueba service Morvask username "test:uninstall-$$"
  "$r/mv-cuentra" 600 &
  app=$!
}
gone() { [ ! -e "$1" ] || fail "$2: still there: $1"; }
secret() { secret-tool lookup service Morvask username "test:uninstall-$$" 2>/dev/null || true; }

for mode in keep all; do
  installed
  args=()
  [ $mode = all ] && args=(--all)
  timeout 60 sh "$XDG_DATA_HOME/mv-cuentra/uninstall.sh" "${args[@]}" >/dev/null || fail "$mode: the uninstaller failed"
  for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill -0 $app 2>/dev/null && fail "$mode: the running program was not ended"
  wait $app 2>/dev/null || true
  gone "$XDG_DATA_HOME/mv-cuentra" $mode
  gone "$XDG_DATA_HOME/applications/$app_id.desktop" $mode
  gone "$XDG_DATA_HOME/icons/hicolor/scalable/apps/$app_id.svg" $mode
  gone "$XDG_CONFIG_HOME/autostart/$app_id.desktop" $mode
  if [ $mode = keep ]; then
    [ -f "$XDG_DATA_HOME/$app_id/config.json" ] || fail "keep: the data folder went"
    [ "$(secret)" = clave ] || fail "keep: the credential went"
  else
    gone "$XDG_DATA_HOME/$app_id" all
    gone "$XDG_CACHE_HOME/MV Cuentra" all
    [ -z "$(secret)" ] || fail "all: the credential stays"
  fi
done
echo ok
