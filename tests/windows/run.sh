#!/usr/bin/env bash
# Runs the Windows build's checks under wine with a Spanish (Argentina) locale,
# so the system's own texts come in Spanish. Each group has a scratch folder and
# wine prefix of its own (one wineserver each), so CTest runs the groups side by
# side as the tests windows.<group>; windows.build (this script's `build`) makes
# what they share once: the cross build and the compiled locale.
#   run.sh build        scripts/build-windows and the Spanish locale
#   run.sh GROUP        one group (see `groups` below), on a built tree
#   run.sh              all of it, one group after another
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
groups=(programs installer codesign installer_interactive window_process tray notice window_webview window_workarea)
locales="$src/build-win/_deps/locale"

build() {
  bash "$src/scripts/build-windows"
  # The machine may have no Spanish locale: compile one (once) into a private folder.
  if [ ! -f "$locales/es_AR.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$locales"
    rm -rf "$locales/es_AR.UTF-8.tmp"
    localedef -i es_AR -f UTF-8 "$locales/es_AR.UTF-8.tmp" && mv "$locales/es_AR.UTF-8.tmp" "$locales/es_AR.UTF-8"
  fi
}

case ${1:-} in
  build)
    build
    exit 0
    ;;
  '')
    build
    status=0
    for g in "${groups[@]}"; do
      echo "=== $g"
      bash "$0" "$g" || status=1
    done
    exit $status
    ;;
esac
group=$1
case " ${groups[*]} " in
  *" $group "*) ;;
  *) echo "run.sh: unknown group $group (build, ${groups[*]})" >&2; exit 2 ;;
esac
bin="$src/build-win/tests/windows"
if [ ! -f "$bin/platform_check.exe" ] || [ ! -f "$locales/es_AR.UTF-8/LC_CTYPE" ]; then
  echo "run.sh: no Windows build or locale yet: run.sh build (the test windows.build)" >&2
  exit 1
fi
start=$(date +%s)

out=$(mktemp -d "/tmp/mv-win-$group.XXXXXX")
export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH="/usr/lib/wine:$PATH"
wine=$(command -v wine || command -v wine64)
server=$(command -v wineserver || command -v wineserver64)
hosts=()
# Only this group's prefixes' servers and our own release hosts are ended; other prefixes on the machine are not ours.
cleanup() {
  local p
  for p in "$out"/prefix*/ "$out"/*/prefix*/; do
    [ -d "$p" ] && WINEPREFIX=$p "$server" -k >/dev/null 2>&1 || true
  done
  for p in "${hosts[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
# The requests go to loopback only, never through a proxy of the machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export LOCPATH="$locales"
export LANG=es_AR.UTF-8 LC_ALL=es_AR.UTF-8
# Unix paths as the Windows programs see them (wine maps / to Z:).
export MV_TEST_HTTPS_ROOT="Z:$out/www" MV_TEST_HTTPS_CERT="Z:$out/trusted-cert.pem"

# Release hosts for the HTTPS client: one with a certificate the test trusts,
# one with a certificate nobody does. Both serve the same folder.
start_release_hosts() {
  local name
  mkdir -p "$out/www"
  for name in trusted untrusted; do
    # Windows matches an address against the IP entry; wine's WinHTTP only against DNS ones.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
      -addext subjectAltName=IP:127.0.0.1,DNS:127.0.0.1 -keyout "$out/$name-key.pem" -out "$out/$name-cert.pem" 2>/dev/null
    python3 "$src/tests/updates/peers/feed_server.py" --cert "$out/$name-cert.pem" --key "$out/$name-key.pem" \
      --root "$out/www" >"$out/$name.port" &
    hosts+=($!)
  done
  for name in trusted untrusted; do
    for _ in $(seq 100); do [ -s "$out/$name.port" ] && break; sleep 0.1; done
  done
  export MV_TEST_HTTPS_PORT MV_TEST_HTTPS_UNTRUSTED_PORT
  MV_TEST_HTTPS_PORT=$(head -n1 "$out/trusted.port")
  MV_TEST_HTTPS_UNTRUSTED_PORT=$(head -n1 "$out/untrusted.port")
  # A stand-in installer signed as a release of 0.2.0 is signed, and a copy
  # altered after signing, for the update hand-over test.
  minisign -G -W -p "$out/release.pub" -s "$out/release.key" >/dev/null
  local setup="$out/www/mv-cuentra-0.2.0-windows-x86_64-setup.exe"
  cp "$bin/mv_test_child.exe" "$setup"
  minisign -S -s "$out/release.key" -m "$setup" -t "$(printf 'timestamp:1765700000\tfile:%s\tversion:0.2.0' "$(basename "$setup")")" >/dev/null
  cp "$setup" "$out/www/mv-cuentra-0.2.0-alterado-setup.exe"
  printf 'x' >>"$out/www/mv-cuentra-0.2.0-alterado-setup.exe"
  export MV_TEST_RELEASE_PUBKEY MV_TEST_RELEASE_SIGNATURE
  MV_TEST_RELEASE_PUBKEY=$(base64 -w0 "$out/release.pub")
  MV_TEST_RELEASE_SIGNATURE=$(base64 -w0 "$setup.minisig")
}

# The group's prefix, made without a display.
boot_prefix() {
  "$wine" wineboot -i >/dev/null 2>&1
  "$server" -w
}
# The prefix's desktop was started without a display: end its server, so the
# next program starts it again on the display it runs on.
restart_server() {
  "$server" -k >/dev/null 2>&1 || true
  "$server" -w
}
# A window manager on a virtual display, then a Python check on it.
with_window_manager() {
  bash "$src/tests/on_display.sh" bash -c '
    openbox >/dev/null 2>&1 &
    sleep 1
    exec /usr/bin/python3 "$@"
  ' on-display "$@"
}

status=0
case $group in
  programs)
    start_release_hosts
    boot_prefix
    # This prefix is the tests' own: webview2_loader_check may rewrite its registry.
    export MV_TEST_PRIVATE_PREFIX=1
    for t in platform_check process_check services_claim_check webview2_loader_check win_unit_test win_window_test \
             win_https_test win_portable_test; do
      echo "== $t"
      "$wine" "$bin/$t.exe" || status=1
    done
    # The development interpreter's fixed place, open to every account at one step.
    for step in venvs venvs/mv-dash venvs/mv-dash/Scripts venvs/mv-dash/Scripts/python.exe; do
      echo "== platform_check venv-abierto ($step)"
      rm -rf "$WINEPREFIX/drive_c/venvs"
      mkdir -p "$WINEPREFIX/drive_c/venvs/mv-dash/Scripts"
      : >"$WINEPREFIX/drive_c/venvs/mv-dash/Scripts/python.exe"
      chmod o+w "$WINEPREFIX/drive_c/$step"
      "$wine" "$bin/platform_check.exe" venv-abierto || status=1
    done
    rm -rf "$WINEPREFIX/drive_c/venvs"
    ;;
  installer)
    # The installer: built with stand-ins, installed and removed in a prefix of
    # its own. On a virtual display: an update's installer shows its progress.
    start_release_hosts
    bash "$src/tests/on_display.sh" bash "$src/tests/windows/installer_test.sh" "$wine" "$server" "$out" || status=1
    ;;
  codesign)
    # Authenticode: a release signed with a throwaway certificate, every file
    # checked (in a prefix of its own, under codesign/).
    bash "$src/tests/windows/codesign_test.sh" "$wine" "$server" "$out" || status=1
    ;;
  installer_interactive)
    # The installer double-clicked (in a prefix of its own): its pages driven by keys, the app it starts.
    with_window_manager "$src/tests/windows/installer_interactive_test.py" --wine "$wine" --src "$src" --out "$out" \
      --artifacts "$src/build-win/artifacts" || status=1
    ;;
  window_process)
    # The window process as the app drives it, with real windows on a virtual
    # display (wine has no WebView2 runtime: the window shows the runtime message).
    boot_prefix
    restart_server
    bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_process_test.py" \
      --wine "$wine" --build "$src/build-win" --out "$out" --artifacts "$src/build-win/artifacts" || status=1
    ;;
  tray)
    # The tray program as a user meets it: a window manager on a virtual display,
    # wine's own notification area (no X tray host), real clicks and keys.
    boot_prefix
    restart_server
    with_window_manager "$src/tests/windows/tray_test.py" --wine "$wine" --build "$src/build-win" --out "$out" \
      --artifacts "$src/build-win/artifacts" || status=1
    ;;
  notice)
    # The counting notice as a balloon of the notification area.
    boot_prefix
    restart_server
    with_window_manager "$src/tests/windows/notice_test.py" --wine "$wine" --build "$src/build-win" --out "$out" \
      --artifacts "$src/build-win/artifacts" || status=1
    ;;
  window_webview)
    # The window process and the tray program over the project's stand-in of the
    # WebView2 runtime, registered as the real one is.
    boot_prefix
    restart_server
    bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_webview_test.py" \
      --wine "$wine" --build "$src/build-win" --out "$out" || status=1
    ;;
  window_workarea)
    # The first window on a 1366x768 store screen with its taskbar.
    boot_prefix
    restart_server
    MV_DISPLAY_SIZE=1366x768 bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_workarea_test.py" \
      --wine "$wine" --build "$src/build-win" --out "$out" --artifacts "$src/build-win/artifacts" || status=1
    ;;
esac
echo "windows $group: $(($(date +%s) - start)) s"
exit $status
