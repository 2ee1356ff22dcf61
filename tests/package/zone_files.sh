#!/bin/sh
# The installer over installed versions of each layout the counting package's
# files have had: every camera's zone file stays and is where the counting
# agents look for it, the new templates sit at hub/configs/<rubro>.yaml, and no
# old template copy is carried over (a camera could take one for its zones).
# A stand-in bundle: the installer's own steps, without building a package.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d "${TMPDIR:-/tmp}/mv-zone-files.XXXXXX")
trap 'rm -rf "$t"' EXIT
b=$t/pkg/bundle
mkdir -p "$b/hub/configs" "$b/python/bin" "$b/share"
cp "$root"/hub/configs/*.yaml "$b/hub/configs/"
echo 9.9.9 >"$b/VERSION"
ln -s /usr/bin/python3 "$b/python/bin/python3"
printf '#!/bin/sh\necho "MV Cuentra 9.9.9"\n' >"$b/mv-cuentra"  # what the installer asks before the swap
chmod 755 "$b/mv-cuentra"
cp "$root/ui/mv/favicon.svg" "$b/share/com.mvdevs.morvask.svg"
cp "$root/packaging/linux/install.sh" "$t/pkg/"
templates=$(cd "$b/hub/configs" && ls)
[ "$(echo $templates)" = "generico.yaml gimnasio.yaml restaurante.yaml tienda.yaml" ] \
  || { echo "the bundle's templates: $templates" >&2; exit 1; }

failed=0
# layout NAME SETUP WANT: an installed version whose hub/configs SETUP fills
# (working in it), then the install; WANT is every file left, and each
# "file:text" pair after it a text that file must hold.
layout() {
  name=$1 setup=$2 want=$3 bad=0
  shift 3
  rm -rf "$t/data" "$t/home"
  mkdir -p "$t/data/mv-cuentra/hub/configs" "$t/home"
  (cd "$t/data/mv-cuentra/hub/configs" && eval "$setup")
  (cd "$t/pkg" && HOME=$t/home XDG_DATA_HOME=$t/data sh ./install.sh >/dev/null)
  configs=$t/data/mv-cuentra/hub/configs
  got=$(cd "$configs" && find . -type f | sort | tr '\n' ' ')
  want=$(printf '%s\n' $want | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || { echo "FAIL $name: files after the install: $got (expected $want)" >&2; bad=1; }
  for f in $templates; do
    cmp -s "$configs/$f" "$b/hub/configs/$f" || { echo "FAIL $name: $f is not the new template" >&2; bad=1; }
  done
  for pair in "$@"; do
    grep -qF "${pair#*:}" "$configs/${pair%%:*}" 2>/dev/null \
      || { echo "FAIL $name: ${pair%%:*} lacks «${pair#*:}»" >&2; bad=1; }
  done
  if [ "$bad" = 1 ]; then failed=1; else echo "ok   $name"; fi
}
new="./generico.yaml ./gimnasio.yaml ./restaurante.yaml ./tienda.yaml"

# Templates at the top, marked on their first line; a camera "Gimnasio"
# that used the template as its zones has nothing of its own to keep.
layout "templates at the top, marked" '
  for r in generico gimnasio restaurante tienda; do
    printf "# Plantilla del rubro %s: sin zonas marcadas todavía.\numbral: 6.0\n" "$r" >"$r.yaml"
  done
  printf "umbral: 3.0\n" >puerta.yaml' \
  "$new ./puerta.yaml" "puerta.yaml:umbral: 3.0"

# Templates in rubros/: a camera named Gimnasio had its zones in gimnasio.yaml,
# where the gimnasio template is now; they move to zonas/, where its agent reads them.
layout "templates in rubros/" '
  mkdir rubros
  for r in generico gimnasio restaurante tienda; do printf "# Plantilla del rubro %s.\numbral: 6.0\n" "$r" >"rubros/$r.yaml"; done
  printf "umbral: 3.0\n" >puerta.yaml
  printf "# Zonas de la cámara Gimnasio.\numbral: 4.0\n" >gimnasio.yaml
  printf "# Zonas de la cámara Generico.\numbral: 5.0\n" >generico.yaml' \
  "$new ./puerta.yaml ./zonas/generico.yaml ./zonas/gimnasio.yaml" \
  "puerta.yaml:umbral: 3.0" "zonas/gimnasio.yaml:Zonas de la cámara Gimnasio" "zonas/generico.yaml:Zonas de la cámara Generico"

# This layout: templates at the top (replaced), zonas/ and the cameras' files kept.
layout "templates at the top, zones in zonas/" '
  for r in generico gimnasio restaurante tienda; do printf "umbral: 1.0\n" >"$r.yaml"; done
  mkdir zonas
  printf "# Zonas de la cámara Tienda.\n" >zonas/tienda.yaml
  printf "umbral: 3.0\n" >puerta.yaml' \
  "$new ./puerta.yaml ./zonas/tienda.yaml" "zonas/tienda.yaml:Zonas de la cámara Tienda" "puerta.yaml:umbral: 3.0"
exit $failed
