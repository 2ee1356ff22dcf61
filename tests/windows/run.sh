#!/usr/bin/env bash
# Cross-compiles the Windows platform layer with mingw-w64 and runs its checks under wine.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d /tmp/mv-win.XXXXXX)
trap '(wineserver -k || wineserver64 -k) >/dev/null 2>&1 || true; rm -rf "$out"' EXIT
# Boost (header-only asio, for the process module) without the host's other headers.
mkdir -p "$out/include"
ln -s /usr/include/boost "$out/include/boost"
flags=(-std=c++20 -O1 -Wall -Wextra -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -DBOOST_SYSTEM_USE_UTF8
       -I"$src/src" -I"$out/include")
# Each source compiled once, two cores at a time, then linked into both checks.
objs=()
for f in "$src"/src/base/*.cpp "$src"/src/platform/windows/*.cpp "$src"/tests/windows/*_check.cpp; do
  o="$out/$(basename "${f%.cpp}").o"
  x86_64-w64-mingw32-g++-posix "${flags[@]}" -c "$f" -o "$o" &
  [ "$(jobs -rp | wc -l)" -lt 2 ] || wait -n
  case "$f" in *_check.cpp) ;; *) objs+=("$o") ;; esac
done
wait
for check in platform_check process_check; do
  x86_64-w64-mingw32-g++-posix -static "${objs[@]}" "$out/$check.o" -o "$out/$check.exe" \
    -ladvapi32 -liphlpapi -lws2_32 -lmswsock -lshell32 -lole32 -lbcrypt -lcrypt32 -luuid
done
export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH="/usr/lib/wine:$PATH"
wine=$(command -v wine || command -v wine64)
server=$(command -v wineserver || command -v wineserver64)
"$wine" wineboot -i >/dev/null 2>&1
"$server" -w
"$wine" "$out/platform_check.exe"
"$wine" "$out/process_check.exe"
