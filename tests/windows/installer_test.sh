#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix of its own whose user
# folder has an accented name (C:\users\José): a silent install lays out the
# bundle, the Start-menu shortcut and the installed-programs entry; an
# update started by the app waits for it to end and starts the new version; a
# copy still running is closed; an uninstall removes the program and its
# entries and keeps the user's data and zone files.
#   installer_test.sh WINE WINESERVER OUT_FOLDER
# Stand-ins take the place of the Windows Python and the tunnel client.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
wine=$1 server=$2 out=$3
status=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; status=1; fi
}

stand=$out/installer-inputs
mkdir -p "$stand/python"
cp "$src/build-win/tests/windows/mv_test_child.exe" "$stand/python/python.exe"
mkdir -p "$stand/python/Lib"
printf '# stand-in\n' >"$stand/python/Lib/site.py"
cp "$src/build-win/tests/windows/mv_test_child.exe" "$stand/cloudflared.exe"
# The tray program's stand-in: the app as the installer closes and starts it.
cp "$src/build-win/tests/windows/mv_test_child.exe" "$stand/mv-cuentra.exe"
setup=$out/mv-cuentra-0.3.0-windows-x86_64-setup.exe
if ! bash "$src/scripts/package" --windows --version 0.3.0 --python "$stand/python" --cloudflared "$stand/cloudflared.exe" \
     --tray-program "$stand/mv-cuentra.exe" --out "$setup" >"$out/package.log" 2>&1; then
  cat "$out/package.log"
  echo "FAIL the installer was not built"
  exit 1
fi
check "the installer is a 64-bit Windows program" sh -c "file '$setup' | grep -q 'PE32+'"
# The release with the real tray program, for the last steps: made now, beside
# the steps before them, as its link takes most of a minute.
real=$out/mv-cuentra-0.5.0-windows-x86_64-setup.exe
bash "$src/scripts/package" --windows --version 0.5.0 --python "$stand/python" --cloudflared "$stand/cloudflared.exe" \
  --out "$real" >"$out/package-real.log" 2>&1 &
packaging_real=$!
trap 'kill "$packaging_real" 2>/dev/null || true' EXIT

# A prefix of its own, for a user named José.
export WINEPREFIX="$out/prefix-jose"
USER=José LOGNAME=José "$wine" wineboot -i >/dev/null 2>&1
"$server" -w
profile=$(ls -d "$WINEPREFIX/drive_c/users/"*/ | grep -v -e '/Public/$' | head -n1)
check "the user folder has the accented name" test "$(basename "$profile")" = "José"
local_app=$profile/AppData/Local
[ -d "$local_app" ] || local_app="$profile/Local Settings/Application Data"
home="$local_app/Programs/MV Cuentra"

USER=José LOGNAME=José "$wine" "$setup" /S
"$server" -w
for f in mv-cuentra.exe mv-cuentra-window.exe python/python.exe python/Lib/site.py cloudflared.exe hub/configs/tienda.yaml \
         dashboard desinstalar.exe VERSION; do
  check "installed: $f" test -e "$home/$f"
done
check "installed VERSION is 0.3.0" sh -c "tr -d '\r' <'$home/VERSION' | grep -qx 0.3.0"
menu=$(find "$profile" -name 'MV Cuentra.lnk' | head -n1)
check "a Start-menu shortcut" test -n "$menu"
reg_query() { USER=José LOGNAME=José "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.mvdevs.morvask'
check "an installed-programs entry with its uninstaller" sh -c "printf '%s' \"\$1\" | grep -q 'desinstalar.exe'" _ \
  "$(reg_query "$key" /v UninstallString)"
check "  ...and its version" sh -c "printf '%s' \"\$1\" | grep -q '0.3.0'" _ "$(reg_query "$key" /v DisplayVersion)"
check "nothing written for all users" sh -c "! grep -rqs 'com.mvdevs.morvask' '$WINEPREFIX/system.reg'"

# What the user made: configuration, a zone file, start at logon.
data="$profile/AppData/Roaming/com.mvdevs.morvask"
mkdir -p "$data"
printf '{"local":null}' >"$data/config.json"
printf 'zonas: []\n' >"$home/hub/configs/entrada.yaml"
USER=José LOGNAME=José "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v com.mvdevs.morvask \
  /d "\"C:\\users\\José\\AppData\\Local\\Programs\\MV Cuentra\\mv-cuentra.exe\" --minimized" /f >/dev/null 2>&1

# An installation over the installed one keeps the zone file.
USER=José LOGNAME=José "$wine" "$setup" /S
"$server" -w
check "reinstalling keeps the zone file" test -f "$home/hub/configs/entrada.yaml"

# Over a version that kept the templates in hub\configs\rubros: the zones of a
# camera named Gimnasio, at hub\configs\gimnasio.yaml there, move to
# hub\configs\zonas, where the app reads them; the template takes their place.
mkdir -p "$home/hub/configs/rubros"
printf 'umbral: 6.0\n' >"$home/hub/configs/rubros/gimnasio.yaml"
printf '# Zonas de la cámara Gimnasio.\n' >"$home/hub/configs/gimnasio.yaml"
USER=José LOGNAME=José "$wine" "$setup" /S
"$server" -w
check "over the rubros layout: a camera's zones under a template's name move to zonas" \
  grep -q 'Zonas de la cámara Gimnasio' "$home/hub/configs/zonas/gimnasio.yaml"
check "  ...the new template takes their place" cmp -s "$home/hub/configs/gimnasio.yaml" "$src/hub/configs/gimnasio.yaml"
check "  ...the old templates go" test ! -e "$home/hub/configs/rubros"
check "  ...the other zone files stay" test -f "$home/hub/configs/entrada.yaml"

# An update as the app starts it: the installer waits for the app (its process
# id on the command line) to end by itself, then replaces the files and starts
# the new version. Had it not waited, the app would have been closed before it
# could say it ended.
export MV_TEST_INSTALLER_MARKER='C:\marcas.txt'
marks="$WINEPREFIX/drive_c/marcas.txt"
rm -f "$marks" "$WINEPREFIX/drive_c/app.pid"
USER=José LOGNAME=José "$wine" "$home/mv-cuentra.exe" espera 'C:\app.pid' 3 &
app=$!
for _ in $(seq 100); do [ -s "$WINEPREFIX/drive_c/app.pid" ] && break; sleep 0.1; done
pid=$(tr -d '\r\n' <"$WINEPREFIX/drive_c/app.pid")
USER=José LOGNAME=José "$wine" "$setup" /S /UPDATE "/WAITPID=$pid"
"$server" -w
wait $app 2>/dev/null
check "an update waits for the app, then starts it again" test "$(tr -d '\r' <"$marks" 2>/dev/null | tr '\n' ' ')" = \
  "app ended app started "

# A copy left running (an installation by hand) is closed before any file is replaced.
rm -f "$marks" "$WINEPREFIX/drive_c/app.pid"
USER=José LOGNAME=José "$wine" "$home/mv-cuentra.exe" espera 'C:\app.pid' 120 &
app=$!
for _ in $(seq 100); do [ -s "$WINEPREFIX/drive_c/app.pid" ] && break; sleep 0.1; done
USER=José LOGNAME=José timeout 90 "$wine" "$setup" /S
timeout 90 "$server" -w
wait $app 2>/dev/null
check "a running copy is closed, and not started again outside an update" test ! -e "$marks"

# An update from the loopback release host that run.sh started, as the app
# installs it: a newer signed installer on the feed, install_update starts it
# and quits, the installer waits for it, installs 0.4.0 and starts it again.
# The configuration and the credential stay.
if [ -n "${MV_TEST_HTTPS_PORT:-}" ] && [ -f "$out/release.key" ]; then
  next=$out/www/mv-cuentra-0.4.0-windows-x86_64-setup.exe
  bash "$src/scripts/package" --windows --version 0.4.0 --python "$stand/python" --cloudflared "$stand/cloudflared.exe" \
    --tray-program "$stand/mv-cuentra.exe" --out "$next" >"$out/package-next.log" 2>&1 || cat "$out/package-next.log"
  minisign -S -s "$out/release.key" -m "$next" \
    -t "$(printf 'timestamp:1765700000\tfile:%s\tversion:0.4.0' "$(basename "$next")")" >/dev/null
  offer() {  # offer FILE: the feed announces 0.4.0 at FILE with the signature of $next
    python3 - "$out/www" "https://127.0.0.1:$MV_TEST_HTTPS_PORT/$(basename "$1")" "$(base64 -w0 "$next.minisig")" <<'PY'
import json, os, sys
www, url, sig = sys.argv[1:]
body = {"version": "0.4.0", "platforms": {"windows-x86_64-nsis": {"url": url, "signature": sig}}}
with open(os.path.join(www, "feed.json.tmp"), "w") as f:
    json.dump({"status": 200, "body": json.dumps(body)}, f)
os.replace(os.path.join(www, "feed.json.tmp"), os.path.join(www, "feed.json"))
PY
  }
  cp "$data/config.json" "$out/config.before"
  # First the same installer altered after signing: it must never run.
  altered=$out/www/mv-cuentra-0.4.0-alterado-windows-x86_64-setup.exe
  cp "$next" "$altered"
  printf 'x' >>"$altered"
  offer "$altered"
  rm -f "$marks"
  USER=José LOGNAME=José "$wine" "$src/build-win/tests/windows/update_e2e.exe" rechazar || status=1
  timeout 120 "$server" -w
  check "  ...it never ran: nothing installed, nothing started" \
    sh -c "tr -d '\r' <'$home/VERSION' | grep -qx 0.3.0 && test ! -e '$marks'"
  # A code-signed app (this program signed with a throwaway certificate)
  # runs only an installer signed with the same certificate, whatever the
  # release key says: one signed with another certificate, or none, is refused.
  export MV_CODESIGN_PASSWORD=prueba
  for who in nuestro otro; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/cs-$who-key.pem" -out "$out/cs-$who.pem" -days 2 \
      -subj "/CN=MV Devs prueba $who" -addext extendedKeyUsage=codeSigning 2>/dev/null
    openssl pkcs12 -export -inkey "$out/cs-$who-key.pem" -in "$out/cs-$who.pem" -out "$out/cs-$who.pfx" \
      -passout env:MV_CODESIGN_PASSWORD
  done
  printf '%s' "$MV_CODESIGN_PASSWORD" >"$out/cs-pass"
  signed_e2e="$out/update_e2e-firmado.exe"
  osslsigncode sign -pkcs12 "$out/cs-nuestro.pfx" -readpass "$out/cs-pass" -h sha256 \
    -in "$src/build-win/tests/windows/update_e2e.exe" -out "$signed_e2e" >/dev/null
  signed_release() {  # signed_release CERTIFICATE|none FILE: 0.4.0, code-signed so (or not), minisigned
    local with=()
    [ "$1" = none ] || with=(--codesign-pfx "$out/cs-$1.pfx" --timestamp-url none)
    bash "$src/scripts/package" --windows --version 0.4.0 --python "$stand/python" --cloudflared "$stand/cloudflared.exe" \
      --tray-program "$stand/mv-cuentra.exe" --out "$2" "${with[@]}" >"$out/package-signed.log" 2>&1 ||
      cat "$out/package-signed.log"
    minisign -S -s "$out/release.key" -m "$2" \
      -t "$(printf 'timestamp:1765700000\tfile:%s\tversion:0.4.0' "$(basename "$2")")" >/dev/null
  }
  offer_signed() {  # offer_signed FILE: as offer, with FILE's own minisign signature
    python3 - "$out/www" "https://127.0.0.1:$MV_TEST_HTTPS_PORT/$(basename "$1")" "$(base64 -w0 "$1.minisig")" <<'PY'
import json, os, sys
www, url, sig = sys.argv[1:]
body = {"version": "0.4.0", "platforms": {"windows-x86_64-nsis": {"url": url, "signature": sig}}}
with open(os.path.join(www, "feed.json.tmp"), "w") as f:
    json.dump({"status": 200, "body": json.dumps(body)}, f)
os.replace(os.path.join(www, "feed.json.tmp"), os.path.join(www, "feed.json"))
PY
  }
  for case in "otro|el instalador descargado está firmado con otro certificado que esta versión" \
              "none|el instalador descargado no tiene la firma de código de MV Cuentra"; do
    who=${case%%|*} text=${case#*|}
    candidate=$out/www/mv-cuentra-0.4.0-$who-windows-x86_64-setup.exe
    signed_release "$who" "$candidate"
    offer_signed "$candidate"
    rm -f "$marks"
    USER=José LOGNAME=José "$wine" "$signed_e2e" rechazar "$text" || status=1
    timeout 120 "$server" -w
    check "  ...a signed app refuses an installer signed by $who: nothing installed, nothing started" \
      sh -c "tr -d '\r' <'$home/VERSION' | grep -qx 0.3.0 && test ! -e '$marks'"
  done
  # The same certificate: it installs.
  signed_release nuestro "$next"
  offer_signed "$next"
  rm -f "$marks"
  USER=José LOGNAME=José "$wine" "$signed_e2e" instalar || status=1
  timeout 120 "$server" -w
  check "the signed app installed 0.4.0, signed with its own certificate" sh -c "tr -d '\r' <'$home/VERSION' | grep -qx 0.4.0"
  check "  ...and started it" test "$(tr -d '\r' <"$marks" 2>/dev/null)" = "app started"
  check "  ...with the configuration as it was" cmp -s "$data/config.json" "$out/config.before"
  USER=José LOGNAME=José "$wine" "$src/build-win/tests/windows/update_e2e.exe" revisar || status=1
  rm -f "$out/www/feed.json"
fi
unset MV_TEST_INSTALLER_MARKER

# The real tray program, as a release packages it (linked again with the
# release's version): installed over the stand-in, it starts from the user's
# accented folder, runs in the tray and ends on a close request.
if wait "$packaging_real"; then
  USER=José LOGNAME=José "$wine" "$real" /S
  "$server" -w
  check "the installed program answers with the release's version" sh -c "printf '%s' \"\$1\" | tr -d '\r' | grep -qx 'MV Cuentra 0.5.0'" _ \
    "$(USER=José LOGNAME=José timeout 60 "$wine" "$home/mv-cuentra.exe" --version 2>/dev/null)"
  USER=José LOGNAME=José "$wine" "$home/mv-cuentra.exe" --minimized >"$out/real-app.log" 2>&1 &
  app=$!
  sleep 8
  check "  ...starts from C:\\users\\José and keeps running" kill -0 "$app"
  USER=José LOGNAME=José timeout 60 "$wine" taskkill /IM mv-cuentra.exe >/dev/null 2>&1
  ended=1
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || { ended=0; break; }; sleep 0.1; done
  rc=1
  [ "$ended" = 0 ] && { wait "$app"; rc=$?; }
  check "  ...and ends with 0 on a close request" test "$ended$rc" = 00
  [ "$rc" = 0 ] || cat "$out/real-app.log"
  kill "$app" 2>/dev/null || true
else
  cat "$out/package-real.log"
  check "the installer with the real tray program was built" false
fi

USER=José LOGNAME=José "$wine" "$home/desinstalar.exe" /S
"$server" -w
for f in mv-cuentra.exe mv-cuentra-window.exe python cloudflared.exe dashboard hub/configs/tienda.yaml \
         hub/configs/gimnasio.yaml desinstalar.exe; do
  check "uninstalled: $f" test ! -e "$home/$f"
done
check "the shortcut is gone" test -z "$(find "$profile" -name 'MV Cuentra.lnk')"
check "the installed-programs entry is gone" sh -c "! USER=José LOGNAME=José '$wine' reg query '$key' >/dev/null 2>&1"
check "the start-at-logon entry is gone" sh -c "! printf '%s' \"\$1\" | grep -q com.mvdevs.morvask" _ \
  "$(reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run')"
check "the data folder stays" test -f "$data/config.json"
check "the zone file stays" test -f "$home/hub/configs/entrada.yaml"
check "  ...and so do the zones kept in zonas" test -f "$home/hub/configs/zonas/gimnasio.yaml"
"$server" -k >/dev/null 2>&1 || true
exit $status
