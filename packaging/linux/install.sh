#!/bin/sh
# Runs inside the unpacked installer (its folder is the working folder). A
# per-user install: no root, no questions. The new version is copied beside the
# installed one and swapped in with one rename, so an interruption leaves either
# the old or the new application, never a mix. Per-user data (configuration,
# credentials, the web view's storage) lives elsewhere and is not touched.
#
# A line that starts with "mv-cuentra: " is meant for the person at the PC: the
# application shows it as the reason an update failed.
set -eu
umask 022

app_id=com.mvdevs.morvask
here=$(pwd)
version=$(cat "$here/bundle/VERSION")

# The updater names the version it announced and whose signature it checked;
# a bundle of any other version is not installed.
if [ -n "${MV_EXPECT_VERSION:-}" ] && [ "$version" != "$MV_EXPECT_VERSION" ]; then
  echo "mv-cuentra: el instalador descargado es de la versión $version y no de la $MV_EXPECT_VERSION anunciada; no se instaló nada." >&2
  exit 1
fi

case "${XDG_DATA_HOME:-}" in
  /*) data=$XDG_DATA_HOME ;;
  *) data=$HOME/.local/share ;;  # a relative XDG_DATA_HOME is invalid and ignored
esac
root=$data/mv-cuentra
mkdir -p "$data"

# One installer at a time; what an interrupted one left behind goes first.
exec 9>"$data/.mv-cuentra.install-lock"
flock 9
rm -rf "$data"/.mv-cuentra.new-* "$data"/.mv-cuentra.old-*

stage=$(mktemp -d "$data/.mv-cuentra.new-XXXXXX")
cp -a "$here/bundle/." "$stage/"
chmod 755 "$stage"

# Zone files made for cameras live in hub/configs, the counting package's
# business-type templates in hub/configs/rubros; a new version's templates win,
# the camera files stay. Earlier versions kept the templates in hub/configs
# itself, where a camera named "Tienda" took the template for its own zone file:
# those copies are not carried over.
if [ -d "$root/hub/configs" ]; then
  mkdir -p "$stage/hub/configs"
  for f in "$root/hub/configs"/* "$root/hub/configs"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    case $name in
      generico.yaml | gimnasio.yaml | restaurante.yaml | tienda.yaml)
        head -n 1 "$f" | grep -q '^# Plantilla del rubro ' && continue ;;
    esac
    [ -e "$stage/hub/configs/$name" ] || cp -a "$f" "$stage/hub/configs/$name"
  done
fi

# The bundle's interpreter must run and see what the panel suite needs.
"$stage/python/bin/python3" -c 'import uvicorn, sqlite3, json, hashlib' \
  || { echo "mv-cuentra: el Python de la instalación no funciona; no se instaló nada." >&2; exit 1; }
sync

if [ -e "$root" ]; then
  # renameat2(RENAME_EXCHANGE): both names stay valid at every instant.
  "$stage/python/bin/python3" -I -c '
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]), RENAME_EXCHANGE) != 0:
    sys.exit("mv-cuentra: no se pudo reemplazar la versión instalada (" + os.strerror(ctypes.get_errno()) + "); sigue la anterior.")
' "$stage" "$root"
  old=$data/.mv-cuentra.old-${stage##*.new-}
  mv -T "$stage" "$old"
  rm -rf "$old"
else
  mv -T "$stage" "$root"
fi

# Desktop entry and icon, each written whole and then renamed into place.
# Exec quoting: double quotes, with " ` $ \ escaped, then \ doubled for the file's own escaping.
exec_path=$(printf '%s' "$root/mv-cuentra" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
apps=$data/applications
icons=$data/icons/hicolor/scalable/apps
mkdir -p "$apps" "$icons"
cp "$root/share/$app_id.svg" "$icons/.$app_id.svg.tmp"
mv -f "$icons/.$app_id.svg.tmp" "$icons/$app_id.svg"
cat >"$apps/.$app_id.desktop.tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Version=1.0
Name=MV Cuentra
Comment=Conteo de personas en el local
Exec="$exec_path"
Icon=$app_id
Terminal=false
Categories=Office;
StartupNotify=false
X-MV-Version=$version
DESKTOP
mv -f "$apps/.$app_id.desktop.tmp" "$apps/$app_id.desktop"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null || true

echo "MV Cuentra $version instalado en $root"
