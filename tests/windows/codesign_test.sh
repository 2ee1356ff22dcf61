#!/usr/bin/env bash
# Authenticode signing of the Windows release (scripts/package --windows
# --codesign-pfx): with two throwaway certificates made here, one ours and one
# standing for another maker's (a tunnel client that comes signed), every
# program file the installation lays out, its uninstaller and the installer
# are checked with osslsigncode verify, with their time stamps from a loopback
# time-stamp authority started here, and the app's own reading of the signer
# (what the updater compares) under wine. A build without a certificate
# says so once and signs nothing; a release whose time-stamp server does not
# answer is not made.
#   codesign_test.sh WINE WINESERVER OUT_FOLDER
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
wine=$1 server=$2 out=$3/codesign
status=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; status=1; fi
}
mkdir -p "$out"
python3 "$src/tests/windows/tsa_server.py" "$out" >"$out/tsa.port" &
tsa=$!
trap 'kill "$tsa" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$out/tsa.port" ] && break; sleep 0.1; done
stamps="http://127.0.0.1:$(head -n1 "$out/tsa.port")/"
export MV_CODESIGN_PASSWORD='clave de prueba ñ'
for who in nuestro otro; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/$who-key.pem" -out "$out/$who.pem" -days 2 \
    -subj "/CN=MV Devs prueba $who" -addext extendedKeyUsage=codeSigning 2>/dev/null
  openssl pkcs12 -export -inkey "$out/$who-key.pem" -in "$out/$who.pem" -out "$out/$who.pfx" \
    -passout env:MV_CODESIGN_PASSWORD
done
# Whether FILE's signature verifies against the certificate CA (osslsigncode's report kept quiet).
verified() { osslsigncode verify -CAfile "$1" -TSA-CAfile "$out/tsa.pem" -in "$2" >/dev/null 2>&1; }
# ...and carries a time stamp of the loopback authority that verifies.
# Read whole before it is searched: under pipefail a grep that stops at the
# first match fails the line when the writer still had more to say.
stamped() { grep -q 'Timestamp Server Signature verification: ok' <<<"$(osslsigncode verify -CAfile "$1" -TSA-CAfile "$out/tsa.pem" -in "$2" 2>&1)"; }
thumbprint() { openssl x509 -in "$1" -outform der | sha256sum | cut -d' ' -f1; }
pass=$out/pass
printf '%s' "$MV_CODESIGN_PASSWORD" >"$pass"

# The inputs: an unsigned Windows Python (its program and one extension
# module, both PE files, and a source file) and a tunnel client its maker signed.
child=$src/build-win/tests/windows/mv_test_child.exe
stand=$out/inputs
mkdir -p "$stand/python/Lib"
cp "$child" "$stand/python/python.exe"
cp "$child" "$stand/python/Lib/_ejemplo.pyd"
printf '# stand-in\n' >"$stand/python/Lib/site.py"
osslsigncode sign -pkcs12 "$out/otro.pfx" -readpass "$pass" -h sha256 -in "$child" -out "$stand/cloudflared.exe" >/dev/null

setup=$out/mv-cuentra-0.3.0-windows-x86_64-setup.exe
package() { bash "$src/scripts/package" --windows --version 0.3.0 --python "$stand/python" --cloudflared "$stand/cloudflared.exe" "$@"; }
if ! package --out "$setup" --codesign-pfx "$out/nuestro.pfx" --timestamp-url "$stamps" >"$out/package.log" 2>&1; then
  cat "$out/package.log"
  echo "FAIL the signed installer was not built"
  exit 1
fi
check "a signed build says nothing about being unsigned" sh -c "! grep -q 'sin firma' '$out/package.log'"
check "the installer is signed with our certificate" verified "$out/nuestro.pem" "$setup"
check "  ...and time-stamped" stamped "$out/nuestro.pem" "$setup"
check "  ...and not with the other one" sh -c "! osslsigncode verify -CAfile '$out/otro.pem' -in '$setup' >/dev/null 2>&1"
check "  ...with SHA-256" sh -c "osslsigncode verify -CAfile '$out/nuestro.pem' -TSA-CAfile '$out/tsa.pem' -in '$setup' | grep -q 'Message digest algorithm *: SHA256'"

export WINEPREFIX="$out/prefix"
"$wine" wineboot -i >/dev/null 2>&1
"$server" -w
"$wine" "$setup" /S
"$server" -w
home=$(ls -d "$WINEPREFIX/drive_c/users/"*/AppData/Local/Programs/"MV Cuentra" 2>/dev/null | head -n1)
check "installed" test -f "$home/mv-cuentra.exe"
# Every PE file laid out, by its contents: ours signed by us, the maker's keeps its own.
is_pe() { [ "$(head -c 2 "$1")" = MZ ]; }
found=0
while IFS= read -r -d '' f; do
  is_pe "$f" || continue
  found=$((found + 1))
  rel=${f#"$home"/}
  ca=$out/nuestro.pem
  [ "$rel" = cloudflared.exe ] && ca=$out/otro.pem
  check "signed: $rel ($(basename "$ca" .pem))" verified "$ca" "$f"
  [ "$rel" = cloudflared.exe ] || check "  ...and time-stamped" stamped "$ca" "$f"
done < <(find "$home" -type f -print0)
check "  ...that is the two programs, the Python's two, the tunnel client and the uninstaller" test "$found" = 6
check "the uninstaller is among them" verified "$out/nuestro.pem" "$home/desinstalar.exe"
check "a file that is no program is left as it was" cmp -s "$home/python/Lib/site.py" "$stand/python/Lib/site.py"

# The signer as the updater reads it, on the installed program and on the installer.
signer_check="$src/build-win/tests/windows/code_signature_check.exe"
check "the app reads our certificate on the installed program" \
  "$wine" "$signer_check" "$home/mv-cuentra.exe" "$(thumbprint "$out/nuestro.pem")"
check "  ...and on the installer" "$wine" "$signer_check" "$setup" "$(thumbprint "$out/nuestro.pem")"
check "  ...the maker's on the tunnel client" "$wine" "$signer_check" "$home/cloudflared.exe" "$(thumbprint "$out/otro.pem")"
check "  ...none on an unsigned program" "$wine" "$signer_check" "$child" sin-firma
altered=$out/alterado.exe
cp "$setup" "$altered"
python3 - "$altered" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 3] ^= 0xFF  # inside the signed part
open(sys.argv[1], "wb").write(data)
PY
check "  ...and an error on a signed file changed afterwards" "$wine" "$signer_check" "$altered" error
"$server" -k >/dev/null 2>&1 || true

# Without a certificate: said once, nothing signed.
plain=$out/mv-cuentra-0.3.0-sin-firma-setup.exe
if package --out "$plain" >"$out/package-plain.log" 2>&1; then
  check "a build without a certificate says once that it is unsigned" \
    test "$(grep -c 'sin --codesign-pfx' "$out/package-plain.log")" = 1
  check "  ...and its installer carries no signature" \
    sh -c "! osslsigncode extract-signature -in '$plain' -out '$out/none.der' >/dev/null 2>&1"
else
  cat "$out/package-plain.log"
  check "the unsigned installer was built" false
fi

# What a release must not get past.
refused() {  # refused WHAT EXPECTED_TEXT ARGS...
  local what=$1 text=$2
  shift 2
  local log=$out/refused.log
  if package --out "$out/no.exe" "$@" >"$log" 2>&1; then
    check "$what" false
  else
    check "$what" grep -q "$text" "$log"
  fi
  check "  ...and leaves no installer" test ! -e "$out/no.exe"
}
(
  unset MV_CODESIGN_PASSWORD
  refused "no password in MV_CODESIGN_PASSWORD" "MV_CODESIGN_PASSWORD" --codesign-pfx "$out/nuestro.pfx" --timestamp-url none
  exit $status
) || status=1
MV_CODESIGN_PASSWORD=otra refused "a wrong password" "no se pudo firmar" --codesign-pfx "$out/nuestro.pfx" --timestamp-url none
# Nothing listens on the discard port of loopback: the stamp cannot be had.
refused "a time-stamp server that does not answer" "no se pudo firmar" --codesign-pfx "$out/nuestro.pfx" \
  --timestamp-url http://127.0.0.1:9/
refused "a time-stamp address that is not one" "sellos de tiempo" --codesign-pfx "$out/nuestro.pfx" \
  --timestamp-url 'ftp://sello'
exit $status
