#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and UBSan, every
# finding fatal) from just the parsing sources, then runs it for a bounded time.
#   run.sh TARGET SECONDS OUT_DIR
set -euo pipefail
target=$1 seconds=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../../src" && pwd)
mkdir -p "$out/corpus-$target"

case $target in
  fuzz_rtsp_response|fuzz_digest_params) parsers=("$src/core/cameras/rtsp_text.cpp") ;;
  fuzz_onvif) parsers=("$src/core/cameras/onvif_text.cpp") ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
sources=("$here/$target.cpp" "${parsers[@]}" "$src/base/text_utf8.cpp")

binary=$out/$target
if [ ! -x "$binary" ] || [ -n "$(find "${sources[@]}" "$src/core/cameras"/*.hpp "$src/base"/*.hpp "$0" -newer "$binary" 2>/dev/null)" ]; then
  clang++ -std=c++20 -O1 -g -I"$src" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "${sources[@]}" -lutf8proc -o "$binary.tmp"
  mv "$binary.tmp" "$binary"
fi

# Seeds: typical answers, so the run starts from realistic shapes.
seeds=$out/seeds-$target
mkdir -p "$seeds"
printf 'RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm="a"\r\nWWW-Authenticate: Digest realm="IP Camera", nonce="abc", qop="auth,auth-int", opaque="x"\r\nServer: Rtsp Server/3.0\r\n\r\n' >"$seeds/challenge"
printf ' realm="r", nonce="n" , qop=auth,,stale=FALSE, opaque="unterminated' >"$seeds/params"
printf '<?xml version="1.0"?><e:Envelope><d:ProbeMatch><d:Scopes>onvif://www.onvif.org/name/Front_Door%%20Cam onvif://www.onvif.org/hardware/%%4</d:Scopes><d:XAddrs>http://[fe80::1]:80/onvif http://10.0.0.2/</d:XAddrs></d:ProbeMatch></e:Envelope>' >"$seeds/probematch"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$binary" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$out/crash-$target-" "$out/corpus-$target" "$seeds"
