#!/usr/bin/env bash
# Builds the release-parsing fuzz target with clang (AddressSanitizer and UBSan,
# every finding fatal) from just those sources, then runs it for a bounded time.
#   run.sh SECONDS OUT_DIR
set -euo pipefail
seconds=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../../src" && pwd)
target=fuzz_release
mkdir -p "$out/corpus-$target"
sources=("$here/$target.cpp" "$src/core/updates/minisign.cpp" "$src/core/updates/release_feed.cpp"
         "$src/core/util/json_strict.cpp")

binary=$out/$target
if [ ! -x "$binary" ] || [ -n "$(find "${sources[@]}" "$src/core/updates"/*.hpp "$0" -newer "$binary" 2>/dev/null)" ]; then
  clang++ -std=c++20 -O1 -g -I"$src" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "${sources[@]}" $(pkg-config --cflags --libs libsodium) -o "$binary.tmp"
  mv "$binary.tmp" "$binary"
fi

# Seeds: a feed with platforms, a real prehashed signature file, a key file.
seeds=$out/seeds-$target
mkdir -p "$seeds"
printf '\000{"version":"0.2.0","notes":"Arreglos","pub_date":"2026-12-01T12:00:00Z","platforms":{"linux-x86_64-makeself":{"url":"https://h/a.run","signature":"dW50cnVzdGVkIGNvbW1lbnQ6IHgKUlVRQ3lmbm1aWEQxWld"}}}' >"$seeds/feed"
printf '\001untrusted comment: signature from minisign secret key\nRUQCyfnmZXD1ZRyGPXSGnWDmV1b0lVQp3uvHOr8/SIyxTH1mLmzfUkTi3Dl8PH9Zm9gCvkXSKbK7p2u0qgTM8FWWuYW0Wo1Ptwk=\ntrusted comment: timestamp:1765700000\tfile:a.run\thashed\nm6Mn0Oy2CCnJnZgL/LG9ZJvqYzxw6o1U4bTw9yqV4u4Pw4WP+tN3KEY3mIGxP0T9pLU9RpCw1pWv6Ww5IvKUAA==\n' >"$seeds/signature"
printf '\002untrusted comment: minisign public key 65F57065E6F9C902\nRWQCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFPq\n' >"$seeds/key"
printf '\0031.0.0-alpha.1+build.5' >"$seeds/version"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$binary" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$out/crash-$target-" "$out/corpus-$target" "$seeds"
