#!/bin/sh
# Removes MV Cuentra for this user: it ends the running app, then removes the
# program, its menu entry, its icon and its start-at-login entry.
#
#   uninstall.sh            the program and its entries; the data stays
#   uninstall.sh --all      also the data folder (configuration, the panel's
#                           database and passwords, counts, the web view's
#                           storage and cache) and the keyring credentials
#   uninstall.sh --ask      asks with a dialog first (the menu entry's action)
#
# Installed beside the program; it copies itself away before it removes its
# own folder.
set -eu

app_id=com.mvdevs.morvask
say() { echo "mv-cuentra: $*" >&2; }

all=0 ask=0
for arg in "$@"; do
  case $arg in
    --all) all=1 ;;
    --ask) ask=1 ;;
    *) say "uso: uninstall.sh [--all] [--ask]"; exit 2 ;;
  esac
done

case "${XDG_DATA_HOME:-}" in /*) data=$XDG_DATA_HOME ;; *) data=$HOME/.local/share ;; esac
case "${XDG_CONFIG_HOME:-}" in /*) config=$XDG_CONFIG_HOME ;; *) config=$HOME/.config ;; esac
case "${XDG_CACHE_HOME:-}" in /*) cache=$XDG_CACHE_HOME ;; *) cache=$HOME/.cache ;; esac
root=$data/mv-cuentra

# From the menu there is no terminal: a dialog asks, or nothing happens.
if [ "$ask" = 1 ]; then
  title="Desinstalar MV Cuentra"
  question="¿Desinstalar MV Cuentra de esta PC? Deja de contar personas."
  data_question="¿Borrar también los datos? Se pierden la configuración, los conteos, el panel y las claves de las cámaras. No se puede deshacer."
  if command -v zenity >/dev/null 2>&1; then
    zenity --question --title="$title" --text="$question" --ok-label="Desinstalar" --cancel-label="Cancelar" || exit 0
    if zenity --question --title="$title" --text="$data_question" --ok-label="Borrar los datos" --cancel-label="Conservarlos"; then
      all=1
    fi
  elif command -v kdialog >/dev/null 2>&1; then
    kdialog --title "$title" --warningcontinuecancel "$question" || exit 0
    if kdialog --title "$title" --yesno "$data_question"; then all=1; fi
  else
    text="Para desinstalar MV Cuentra abrí una terminal y ejecutá: $root/uninstall.sh (agregá --all para borrar también los datos)."
    command -v notify-send >/dev/null 2>&1 && notify-send "$title" "$text" || say "$text"
    exit 0
  fi
fi

# Runs from a copy: the folder it lives in is about to go.
case "${MV_UNINSTALL_COPY:-}" in
  "")
    copy=$(mktemp "${TMPDIR:-/tmp}/mv-cuentra-uninstall.XXXXXX")
    cat "$0" >"$copy"
    MV_UNINSTALL_COPY=$copy exec sh "$copy" $([ "$all" = 1 ] && echo --all)
    ;;
  *) trap 'rm -f "$MV_UNINSTALL_COPY"' EXIT ;;
esac

# No install may run meanwhile (a version on trial holds this lock too).
mkdir -p "$data"
exec 9>"$data/.mv-cuentra.install-lock"
flock -w 300 9 || { say "hay una actualización en curso; volvé a probar en unos minutos."; exit 1; }

# The running app (and its window) end the way a logout ends them; whatever
# is still there after a while is killed. Its services end with it.
running() {
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case $target in
      "$root/mv-cuentra" | "$root/mv-cuentra-window" | "$root"/python/*) pid=${exe#/proc/}; echo "${pid%/exe}" ;;
    esac
  done
}
pids=$(running)
if [ -n "$pids" ]; then
  kill -TERM $pids 2>/dev/null || true
  n=0
  while [ -n "$(running)" ] && [ "$n" -lt 20 ]; do sleep 0.5; n=$((n + 1)); done
  pids=$(running)
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
fi

rm -rf "$root" "$data"/.mv-cuentra.new-* "$data"/.mv-cuentra.old-* "$data/.mv-cuentra.previous"
rm -f "$data/.mv-cuentra.trial" "$data/.mv-cuentra.started" "$data/.mv-cuentra.install-note"
rm -f "$data/applications/$app_id.desktop" "$data/icons/hicolor/scalable/apps/$app_id.svg"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" 2>/dev/null || true
# Left behind, it would run a missing program at every login.
rm -f "$config/autostart/$app_id.desktop"

if [ "$all" = 1 ]; then
  rm -rf "$data/$app_id" "$cache/MV Cuentra"
  # Camera passwords, the panel's secret, the kept session, the tunnel token.
  if command -v secret-tool >/dev/null 2>&1; then
    secret-tool clear service Morvask 2>/dev/null \
      || say "no se pudieron borrar las claves guardadas en el llavero; borralas desde \"Contraseñas y claves\" (servicio Morvask)."
  else
    say "las claves guardadas en el llavero siguen ahí; borralas desde \"Contraseñas y claves\" (servicio Morvask)."
  fi
fi
rm -f "$data/.mv-cuentra.install-lock"
echo "MV Cuentra se desinstaló."
