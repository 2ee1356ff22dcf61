#!/bin/sh
# The installer over an installed version that kept the business-type templates
# beside the cameras' zone files: the cameras' files stay, the old template
# copies do not (a camera named "Tienda" would take one for its own zones), and
# the new templates sit where the counting agents look for them. A stand-in
# bundle: the installer's own steps, without building a package.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d "${TMPDIR:-/tmp}/mv-zone-files.XXXXXX")
trap 'rm -rf "$t"' EXIT
b=$t/pkg/bundle
mkdir -p "$b/hub/configs/rubros" "$b/python/bin" "$b/share" "$t/home"
cp "$root"/hub/configs/rubros/*.yaml "$b/hub/configs/rubros/"
echo 9.9.9 >"$b/VERSION"
ln -s /usr/bin/python3 "$b/python/bin/python3"
printf '#!/bin/sh\necho "MV Cuentra 9.9.9"\n' >"$b/mv-cuentra"  # what the installer asks before the swap
chmod 755 "$b/mv-cuentra"
cp "$root/ui/mv/favicon.svg" "$b/share/com.mvdevs.morvask.svg"
cp "$root/packaging/linux/install.sh" "$t/pkg/"

old=$t/data/mv-cuentra/hub/configs
mkdir -p "$old"
for rubro in generico gimnasio restaurante tienda; do
  printf '# Plantilla del rubro %s: sin zonas marcadas todavía.\numbral: 6.0\ncalma: 4\n' "$rubro" >"$old/$rubro.yaml"
done
printf 'umbral: 3.0\n' >"$old/puerta.yaml"
printf '# Zonas de la cámara Gimnasio.\numbral: 4.0\n' >"$old/gimnasio.yaml"  # a camera named Gimnasio, zones set

(cd "$t/pkg" && HOME=$t/home XDG_DATA_HOME=$t/data sh ./install.sh >/dev/null)

got=$(cd "$t/data/mv-cuentra/hub/configs" && find . -type f | sort | tr '\n' ' ')
want="./gimnasio.yaml ./puerta.yaml ./rubros/generico.yaml ./rubros/gimnasio.yaml ./rubros/restaurante.yaml ./rubros/tienda.yaml "
[ "$got" = "$want" ] || { echo "zone files after the install: $got (expected $want)" >&2; exit 1; }
grep -q 'umbral: 3.0' "$t/data/mv-cuentra/hub/configs/puerta.yaml"
grep -q 'Zonas de la cámara Gimnasio' "$t/data/mv-cuentra/hub/configs/gimnasio.yaml"
echo ok
