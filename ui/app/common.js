// Fixed values and words used by more than one view.
import { overview } from './store.js';
import { esc } from './dom.js';

// The access-code prefix the installer prints; the core checks the same one.
export const ACCESS_PREFIX = 'MV1.';
const DEFAULT_RUBRO = 'tienda';
export const WIFI = 'Wi\u2011Fi';
export const RUBROS = [
  { value: 'tienda', label: 'Tienda', option: 'Tienda / local comercial' },
  { value: 'restaurante', label: 'Restaurante', option: 'Restaurante / bar' },
  { value: 'gimnasio', label: 'Gimnasio', option: 'Gimnasio' }
];

export function rubroLabel(value) {
  for (var i = 0; i < RUBROS.length; i++) if (RUBROS[i].value === value) return RUBROS[i].label;
  return value == null ? '' : String(value);
}

export function storeRubro() {
  var ov = overview.get();
  return ov && ov.local && ov.local.rubro ? ov.local.rubro : DEFAULT_RUBRO;
}

export function fillRubros() {
  var opts = RUBROS.map(function (r) {
    return '<option value="' + esc(r.value) + '">' + esc(r.option) + '</option>';
  }).join('');
  var sels = document.querySelectorAll('.rubro-select');
  for (var i = 0; i < sels.length; i++) sels[i].innerHTML = opts;
}

// The tunnel's program is missing from this installation (the core waits with
// "part_missing"): only installing again brings it back.
export var MISSING_PART_LINE = 'Falta una parte de MV Cuentra: el programa que conecta desde afuera. ' +
  'Volvé a instalar MV Cuentra con su instalador (tu configuración y tus cámaras quedan como están); si no lo tenés, llamá a soporte.';
