#!/usr/bin/env bash
# Cross-builds the core and its Windows tests (scripts/build-windows) and runs
# them under wine, in a private prefix, with a Spanish (Argentina) locale so the
# system's own texts come in Spanish.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
start=$(date +%s)
bash "$src/scripts/build-windows"
built=$(date +%s)

out=$(mktemp -d /tmp/mv-win.XXXXXX)
export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH="/usr/lib/wine:$PATH"
wine=$(command -v wine || command -v wine64)
server=$(command -v wineserver || command -v wineserver64)
hosts=()
# Only this prefix's server and our own release hosts are ended; other prefixes on the machine are not ours.
trap '"$server" -k >/dev/null 2>&1 || true; for p in "${hosts[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$out"' EXIT
# The requests go to loopback only, never through a proxy of the machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

# Release hosts for the HTTPS client: one with a certificate the test trusts,
# one with a certificate nobody does. Both serve the same folder.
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
setup="$out/www/mv-cuentra-0.2.0-windows-x86_64-setup.exe"
cp "$src/build-win/tests/windows/mv_test_child.exe" "$setup"
minisign -S -s "$out/release.key" -m "$setup" -t "$(printf 'timestamp:1765700000\tfile:%s\tversion:0.2.0' "$(basename "$setup")")" >/dev/null
cp "$setup" "$out/www/mv-cuentra-0.2.0-alterado-setup.exe"
printf 'x' >>"$out/www/mv-cuentra-0.2.0-alterado-setup.exe"
export MV_TEST_RELEASE_PUBKEY MV_TEST_RELEASE_SIGNATURE
MV_TEST_RELEASE_PUBKEY=$(base64 -w0 "$out/release.pub")
MV_TEST_RELEASE_SIGNATURE=$(base64 -w0 "$setup.minisig")
# Unix paths as the Windows programs see them (wine maps / to Z:).
export MV_TEST_HTTPS_ROOT="Z:$out/www" MV_TEST_HTTPS_CERT="Z:$out/trusted-cert.pem"

# The machine may have no Spanish locale: compile one (once) into a private folder.
locales="$src/build-win/_deps/locale"
if [ ! -f "$locales/es_AR.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  localedef -i es_AR -f UTF-8 "$locales/es_AR.UTF-8.tmp" && mv "$locales/es_AR.UTF-8.tmp" "$locales/es_AR.UTF-8"
fi
export LOCPATH="$locales"
export LANG=es_AR.UTF-8 LC_ALL=es_AR.UTF-8

"$wine" wineboot -i >/dev/null 2>&1
"$server" -w
booted=$(date +%s)

bin="$src/build-win/tests/windows"
# This prefix is the tests' own: webview2_loader_check may rewrite its registry.
export MV_TEST_PRIVATE_PREFIX=1
status=0
for t in platform_check process_check services_claim_check webview2_loader_check win_unit_test win_window_test win_https_test \
         win_portable_test; do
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

# The installer: built with stand-ins, installed and removed in a prefix of its
# own. On a virtual display: an update's installer shows its progress.
echo "== installer"
bash "$src/tests/on_display.sh" bash "$src/tests/windows/installer_test.sh" "$wine" "$server" "$out" || status=1
# Authenticode: a release signed with a throwaway certificate, every file checked.
echo "== code signing"
bash "$src/tests/windows/codesign_test.sh" "$wine" "$server" "$out" || status=1
# The installer double-clicked: its pages driven by keys, the app it starts.
echo "== interactive installer"
bash "$src/tests/on_display.sh" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  exec /usr/bin/python3 "$0" --wine "$1" --src "$2" --out "$3" --artifacts "$4"
' "$src/tests/windows/installer_interactive_test.py" "$wine" "$src" "$out" "$src/build-win/artifacts" || status=1
export WINEPREFIX="$out/prefix"

# The window process as the app drives it, with real windows on a virtual
# display (wine has no WebView2 runtime: the window shows the runtime message).
# The prefix's desktop was started without a display: start it again on this one.
echo "== window process"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_process_test.py" \
  --wine "$wine" --build "$src/build-win" --out "$out" --artifacts "$src/build-win/artifacts" || status=1
# The tray program as a user meets it: a window manager on a virtual display,
# wine's own notification area (no X tray host), real clicks and keys.
echo "== tray program"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
bash "$src/tests/on_display.sh" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  exec /usr/bin/python3 "$0" --wine "$1" --build "$2" --out "$3" --artifacts "$4"
' "$src/tests/windows/tray_test.py" "$wine" "$src/build-win" "$out" "$src/build-win/artifacts" || status=1
# The counting notice as a balloon of the notification area.
echo "== counting notice"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
bash "$src/tests/on_display.sh" bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  exec /usr/bin/python3 "$0" --wine "$1" --build "$2" --out "$3" --artifacts "$4"
' "$src/tests/windows/notice_test.py" "$wine" "$src/build-win" "$out" "$src/build-win/artifacts" || status=1
# The window process and the tray program over the project's stand-in of the
# WebView2 runtime, registered as the real one is (after the tray program's own
# test: this one leaves a configuration behind in the prefix).
echo "== window on the stand-in runtime"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_webview_test.py" \
  --wine "$wine" --build "$src/build-win" --out "$out" || status=1
# The first window on a 1366x768 store screen with its taskbar.
echo "== window in a 1366x768 work area"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
MV_DISPLAY_SIZE=1366x768 bash "$src/tests/on_display.sh" /usr/bin/python3 "$src/tests/windows/window_workarea_test.py" \
  --wine "$wine" --build "$src/build-win" --out "$out" --artifacts "$src/build-win/artifacts" || status=1
"$server" -k >/dev/null 2>&1 || true
echo "windows checks: build $((built - start)) s, prefix $((booted - built)) s, tests $(($(date +%s) - booted)) s"
exit $status
