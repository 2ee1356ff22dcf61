#!/bin/bash
# The installer's failure paths over stand-in bundles: a full disk, a program
# that cannot start and an app killed during the install leave the installed
# version as it was and nothing of the new one behind; a restarted version that
# never reports in is taken out again and the old one started, with a note for
# its start; one that reports in stays and the old copy goes.
set -euo pipefail
# The small file system needs mount rights: a user namespace gives them to anyone.
if [ "$(id -u)" != 0 ] && [ -z "${MV_OWN_NAMESPACE:-}" ]; then
  exec env MV_OWN_NAMESPACE=1 unshare -rm bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d "${TMPDIR:-/tmp}/mv-installer.XXXXXX")
mnt=""
cleanup() { [ -z "$mnt" ] || umount -l "$mnt" 2>/dev/null || true; rm -rf "$t"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# bundle DIR VERSION [PROGRAM_BODY]: a stand-in of what scripts/package makes.
bundle() {
  local b=$1/bundle
  mkdir -p "$b/python/bin" "$b/share" "$b/hub/configs"
  echo "$2" >"$b/VERSION"
  ln -s /usr/bin/python3 "$b/python/bin/python3"
  cp "$root/ui/mv/favicon.svg" "$b/share/com.mvdevs.morvask.svg"
  if [ -n "${3:-}" ]; then
    printf '#!/bin/sh\n%s\n' "$3" >"$b/mv-cuentra"
  else  # answers --version; a start notes its version in $MV_STARTS
    printf '#!/bin/sh\nif [ "$1" = --version ]; then echo "MV Cuentra %s"; exit 0; fi\necho %s >>"$MV_STARTS"\n' "$2" "$2" \
      >"$b/mv-cuentra"
  fi
  chmod 755 "$b/mv-cuentra"
  cp "$root/packaging/linux/install.sh" "$1/"
}
bundle "$t/old" 0.1.9
bundle "$t/new" 0.2.0
bundle "$t/broken" 0.2.0 'exit 127'

# install PKG DATA [ENV…]: runs the installer as makeself does; its status and stderr.
install() {
  local pkg=$1 data=$2
  shift 2
  (cd "$t/$pkg" && env HOME="$t/home" XDG_DATA_HOME="$data" MV_STARTS="$t/starts" "$@" sh ./install.sh >/dev/null 2>"$t/err") \
    && echo 0 || echo $?
}
fresh() {  # an installed 0.1.9 in DATA
  rm -rf "$1" && mkdir -p "$1"
  [ "$(install old "$1")" = 0 ] || fail "the first install: $(cat "$t/err")"
}
only_old() {  # DATA holds 0.1.9 and no half-made copy
  [ "$(cat "$1/mv-cuentra/VERSION")" = 0.1.9 ] || fail "$2: the installed version changed"
  local left
  left=$(cd "$1" && ls -A | grep '^\.mv-cuentra\.' | grep -v -e install-lock -e install-note || true)
  [ -z "$left" ] || fail "$2: left behind: $left"
}
# Waits (bounded) until the watching installer let go of the install lock.
settled() { flock -w 60 "$1/.mv-cuentra.install-lock" true || fail "the watching installer never ended"; }

mkdir -p "$t/home"

# A full disk: a small file system of our own; the new version does not fit.
mnt=$t/small
mkdir -p "$mnt"
mount -t tmpfs -o size=1m tmpfs "$mnt" || fail "cannot mount a small file system"
fresh "$mnt"
head -c 2000000 /dev/urandom >"$t/new/bundle/share/big.bin"
used=$(df --output=used "$mnt" | tail -n 1)
got=$(install new "$mnt")
rm -f "$t/new/bundle/share/big.bin"
[ "$got" != 0 ] || fail "a full disk: the install succeeded"
grep -q 'no hay lugar en el disco' "$t/err" || fail "a full disk: $(cat "$t/err")"
only_old "$mnt" "a full disk"
[ "$(df --output=used "$mnt" | tail -n 1)" -le "$used" ] || fail "a full disk: the disk stays fuller"
umount "$mnt"
mnt=""

# A program that cannot start on this PC.
d=$t/data
fresh "$d"
[ "$(install broken "$d" MV_EXPECT_VERSION=0.2.0 MV_APP_PID=$$)" != 0 ] || fail "a broken program was installed"
grep -q 'la versión 0.2.0 no arranca en esta PC' "$t/err" || fail "a broken program: $(cat "$t/err")"
only_old "$d" "a broken program"

# The app that asked for the install was killed meanwhile: nothing changes,
# and its next start says so.
sh -c 'exit 0' &
gone=$!
wait "$gone"
[ "$(install new "$d" MV_EXPECT_VERSION=0.2.0 MV_APP_PID=$gone)" != 0 ] || fail "installed for an app that is gone"
only_old "$d" "the app gone"
grep -q 'MV Cuentra se cerró mientras se instalaba la versión 0.2.0' "$d/.mv-cuentra.install-note" \
  || fail "the app gone: no note for the next start"
rm -f "$d/.mv-cuentra.install-note"

# A restarted version that never reports in: the old one is back and started.
sleep 600 &
app=$!
: >"$t/starts"
[ "$(install new "$d" MV_EXPECT_VERSION=0.2.0 MV_APP_PID=$app MV_START_LIMIT=2)" = 0 ] || fail "rollback: $(cat "$t/err")"
[ "$(cat "$d/mv-cuentra/VERSION")" = 0.2.0 ] || fail "rollback: the new version is not in place while on trial"
settled "$d"
kill -0 "$app" 2>/dev/null && fail "rollback: the version that did not report in still runs"
only_old "$d" "rollback"
grep -q 'la versión 0.2.0 no llegó a abrirse en esta PC; se volvió a la versión 0.1.9' "$d/.mv-cuentra.install-note" \
  || fail "rollback: no note for the old version's start"
for _ in $(seq 100); do [ -s "$t/starts" ] && break; sleep 0.1; done
[ "$(cat "$t/starts")" = 0.1.9 ] || fail "rollback: the old version was not started: $(cat "$t/starts")"
grep -q '^X-MV-Version=0.1.9$' "$t/data/applications/com.mvdevs.morvask.desktop" || fail "rollback: the menu entry names 0.2.0"
rm -f "$d/.mv-cuentra.install-note"

# One that reports in stays; the old copy goes.
sleep 600 &
app=$!
[ "$(install new "$d" MV_EXPECT_VERSION=0.2.0 MV_APP_PID=$app)" = 0 ] || fail "an update: $(cat "$t/err")"
echo 0.2.0 >"$d/.mv-cuentra.started"
settled "$d"
kill "$app"
[ "$(cat "$d/mv-cuentra/VERSION")" = 0.2.0 ] || fail "an update that reported in was undone"
left=$(cd "$d" && ls -A | grep '^\.mv-cuentra\.' | grep -v install-lock || true)
[ -z "$left" ] || fail "an update: left behind: $left"
echo ok
