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
# Only this prefix's server is ended; other prefixes on the machine are not ours.
trap '"$server" -k >/dev/null 2>&1 || true; rm -rf "$out"' EXIT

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
status=0
for t in platform_check process_check win_unit_test win_portable_test; do
  echo "== $t"
  "$wine" "$bin/$t.exe" || status=1
done
echo "windows checks: build $((built - start)) s, prefix $((booted - built)) s, tests $(($(date +%s) - booted)) s"
exit $status
