#!/bin/sh
# Runs inside the unpacked installer (its folder is the working folder). A
# per-user install: no root, no questions. The new version is copied beside the
# installed one and swapped in with one rename, so an interruption leaves either
# the old or the new application, never a mix. Per-user data (configuration,
# credentials, the web view's storage) lives elsewhere and is not touched.
#
# Run by the application's updater (MV_APP_PID names the running app), the old
# copy is kept aside until the new version, restarted in that process, reports
# that it started; a version that does not is taken out again and the old one
# started, with a note it shows at its start. A failure before the swap leaves
# nothing of the new version behind, on a full disk too.
#
# A line that starts with "mv-cuentra: " is meant for the person at the PC: the
# application shows it as the reason an update failed.
set -eu
umask 022

app_id=com.mvdevs.morvask
# How long a restarted version has to report in; a loaded PC starts slowly.
start_limit=${MV_START_LIMIT:-180}

app=${MV_APP_PID:-}

say() { echo "mv-cuentra: $*" >&2; }

case "${XDG_DATA_HOME:-}" in
  /*) data=$XDG_DATA_HOME ;;
  *) data=$HOME/.local/share ;;  # a relative XDG_DATA_HOME is invalid and ignored
esac
root=$data/mv-cuentra
previous=$data/.mv-cuentra.previous
trial=$data/.mv-cuentra.trial
started=$data/.mv-cuentra.started
note=$data/.mv-cuentra.install-note

# Whatever stops this script before the swap takes its half-made copy with it.
stage=""
trap '[ -z "$stage" ] || rm -rf "$stage"' EXIT
trap 'exit 1' HUP INT TERM

# What the application shows at its next start (it adds "No se pudo instalar: ").
leave_note() {
  printf '%s\n' "$1" >"$note.tmp" 2>/dev/null && mv -f "$note.tmp" "$note" || rm -f "$note.tmp"
}

# A copy that fails says why in plain words; a full disk is the usual reason.
copy() {
  if ! err=$(LC_ALL=C cp -a "$@" 2>&1); then
    case $err in
      *"No space left"* | *"Disk quota"*)
        say "no hay lugar en el disco para instalar la versión $version. Liberá espacio y volvé a probar; sigue la versión instalada." ;;
      *) say "no se pudo copiar la versión $version ($(printf '%s' "$err" | head -n 1)); sigue la versión instalada." ;;
    esac
    exit 1
  fi
}

# The application that asked for this install is still there (not a zombie).
app_alive() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# renameat2(RENAME_EXCHANGE): both names stay valid at every instant.
exchange() {
  "$1" -I -c '
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]), RENAME_EXCHANGE) != 0:
    sys.exit("mv-cuentra: no se pudo reemplazar la versión instalada (" + os.strerror(ctypes.get_errno()) + "); sigue la anterior.")
' "$2" "$3"
}

# Desktop entry and icon, each written whole and then renamed into place. A
# failure here leaves the earlier entry, which starts the same program.
# Exec quoting: double quotes, with " ` $ \ escaped, then \ doubled for the file's own escaping.
quoted() { printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g'; }

write_entry() {
  exec_path=$(quoted "$root/mv-cuentra")
  uninstall_path=$(quoted "$root/uninstall.sh")
  apps=$data/applications
  icons=$data/icons/hicolor/scalable/apps
  mkdir -p "$apps" "$icons" || return 0
  { cp "$root/share/$app_id.svg" "$icons/.$app_id.svg.tmp" && mv -f "$icons/.$app_id.svg.tmp" "$icons/$app_id.svg"; } \
    || rm -f "$icons/.$app_id.svg.tmp"
  cat >"$apps/.$app_id.desktop.tmp" <<DESKTOP && mv -f "$apps/.$app_id.desktop.tmp" "$apps/$app_id.desktop" \
    || { rm -f "$apps/.$app_id.desktop.tmp"; return 0; }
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
Actions=uninstall;
X-MV-Version=$1

[Desktop Action uninstall]
Name=Desinstalar MV Cuentra
Exec="$uninstall_path" --ask
DESKTOP
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null || true
}

# Watches the restarted app: the version that reports in (the started file
# names it) stays and the old copy goes; one that ends first, or does not
# report within the limit, is taken out and the old version started again.
# Detached from the installer, which ends before the restart.
watch_restart() {
  cd /
  n=0
  while [ "$n" -lt "$start_limit" ]; do
    if [ "$(cat "$started" 2>/dev/null)" = "$version" ]; then
      rm -rf "$previous"
      rm -f "$trial" "$started"
      return 0
    fi
    app_alive "$app" || break
    sleep 1
    n=$((n + 1))
  done
  if app_alive "$app"; then
    kill -TERM "$app" 2>/dev/null || true
    n=0
    while app_alive "$app" && [ "$n" -lt 20 ]; do sleep 0.5; n=$((n + 1)); done
    kill -KILL "$app" 2>/dev/null || true
  fi
  old_version=$(cat "$previous/VERSION" 2>/dev/null || echo anterior)
  exchange "$previous/python/bin/python3" "$previous" "$root" || return 1
  rm -rf "$previous"
  rm -f "$trial" "$started"
  write_entry "$old_version"
  leave_note "la versión $version no llegó a abrirse en esta PC; se volvió a la versión $old_version."
  # Without the install lock and this script: they are not the app's to keep.
  setsid "$root/mv-cuentra" </dev/null >/dev/null 2>&1 8<&- 9<&- &
}

if [ "${MV_WATCH_RESTART:-}" = 1 ]; then
  version=$(cat "$trial")
  watch_restart
  exit
fi

here=$(pwd)
version=$(cat "$here/bundle/VERSION")
# The updater names the version it announced and whose signature it checked;
# a bundle of any other version is not installed.
if [ -n "${MV_EXPECT_VERSION:-}" ] && [ "$version" != "$MV_EXPECT_VERSION" ]; then
  say "el instalador descargado es de la versión $version y no de la $MV_EXPECT_VERSION anunciada; no se instaló nada."
  exit 1
fi
mkdir -p "$data"

# One installer at a time (a version on trial holds it too); what an
# interrupted one left behind goes first.
exec 9>"$data/.mv-cuentra.install-lock"
flock 9
rm -rf "$data"/.mv-cuentra.new-* "$data"/.mv-cuentra.old-* "$previous"
rm -f "$trial" "$started"

stage=$(mktemp -d "$data/.mv-cuentra.new-XXXXXX")
copy "$here/bundle/." "$stage/"
chmod 755 "$stage"

# Zone files made for cameras stay; the counting package's business-type
# templates come with each version. Both live in hub/configs, as
# <camera id>.yaml and <rubro>.yaml; a camera whose id is a template's name
# (stored before ids kept clear of them) has its zones in hub/configs/zonas.
# Versions that kept the templates in hub/configs/rubros had such a camera's
# zones at the top, under the name a template has now: they move to zonas/.
# Still older versions left template copies at the top, marked on their first
# line: those are not carried over.
known_templates=" generico.yaml gimnasio.yaml restaurante.yaml tienda.yaml "
moved=" "
keep_configs() {  # keep_configs OLD NEW: what OLD holds that NEW lacks
  mkdir -p "$2"
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    if [ -d "$f" ]; then
      case $name in
        rubros) ;;  # the old templates
        *) keep_configs "$f" "$2/$name" ;;
      esac
      continue
    fi
    case $known_templates in
      *" $name "*) head -n 1 "$f" | grep -q '^# Plantilla del rubro ' && continue ;;
    esac
    [ "$1" = "$root/hub/configs" ] && case $moved in *" $name "*) continue ;; esac
    [ -e "$2/$name" ] || copy "$f" "$2/$name"
  done
}
if [ -d "$root/hub/configs" ]; then
  if [ -d "$root/hub/configs/rubros" ]; then
    for f in "$root/hub/configs"/*.yaml; do
      [ -f "$f" ] || continue
      name=$(basename "$f")
      case $known_templates in
        *" $name "*) ;;
        *) [ -e "$stage/hub/configs/$name" ] || continue ;;
      esac
      head -n 1 "$f" | grep -q '^# Plantilla del rubro ' && continue
      mkdir -p "$stage/hub/configs/zonas"
      [ -e "$stage/hub/configs/zonas/$name" ] || copy "$f" "$stage/hub/configs/zonas/$name"
      moved="$moved$name "
    done
  fi
  keep_configs "$root/hub/configs" "$stage/hub/configs"
fi

# The bundle's interpreter must run and see what the panel suite needs, and the
# program itself must start on this PC (its libraries found, its version the
# announced one) before the installed copy is touched.
"$stage/python/bin/python3" -c 'import uvicorn, sqlite3, json, hashlib' \
  || { say "el Python de la instalación no funciona; no se instaló nada."; exit 1; }
if ! answer=$(timeout 60 "$stage/mv-cuentra" --version 2>&1) || [ "$answer" != "MV Cuentra $version" ]; then
  say "la versión $version no arranca en esta PC ($(printf '%s' "$answer" | head -n 1 | cut -c 1-200)); sigue la versión instalada."
  exit 1
fi
sync

# An app killed while this ran leaves no one to restart: the installed version
# stays, and it says so when it next starts.
app=${MV_APP_PID:-}
if [ -n "$app" ] && ! app_alive "$app"; then
  leave_note "MV Cuentra se cerró mientras se instalaba la versión $version; sigue la versión anterior y la actualización se vuelve a ofrecer."
  say "MV Cuentra se cerró durante la instalación; no se instaló nada."
  exit 1
fi

if [ -e "$root" ]; then
  exchange "$stage/python/bin/python3" "$stage" "$root"
  if [ -n "$app" ]; then
    mv -T "$stage" "$previous"
    stage=""
    printf '%s\n' "$version" >"$trial"
  else
    old=$data/.mv-cuentra.old-${stage##*.new-}
    mv -T "$stage" "$old"
    stage=""
    rm -rf "$old"
  fi
else
  mv -T "$stage" "$root"
  stage=""
fi
write_entry "$version"

if [ -e "$trial" ]; then
  # This very script, watching in a session of its own (the updater ends the
  # installer's process group once it is done, and removes this folder): it
  # keeps the install lock open, so no other install starts meanwhile.
  exec 8<"$0"
  MV_WATCH_RESTART=1 setsid sh /dev/fd/8 </dev/null >/dev/null 2>&1 &
fi
echo "MV Cuentra $version instalado en $root"
