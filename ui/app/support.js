// "Copiar diagnóstico": the core writes a short text about this PC with every
// password, token and cookie already masked; the page puts it on the
// clipboard, or shows it selected when the clipboard cannot be reached.
import { $ } from './dom.js';
import { report, ignore } from './calls.js';
import { busy } from './busy.js';
import { toast } from './toasts.js';

function copyWithSelection(text) {
  var area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  var ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (e) {
    ok = false;
  }
  area.remove();
  return ok;
}

export function copyText(text) {
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    return navigator.clipboard.writeText(text).then(function () { return true; }, function () {
      return copyWithSelection(text);
    });
  }
  return Promise.resolve(copyWithSelection(text));
}

function showText(text) {
  var dlg = $('diagnosis-dialog');
  var box = $('diagnosis-text');
  box.value = text;
  if (!dlg.open) dlg.showModal();
  box.focus();
  box.select();
}

function onCopy() {
  var btn = $('copy-diagnosis');
  var restore = busy(btn, 'Preparando…');
  report('diagnosis')
    .then(function (text) {
      return copyText(String(text)).then(function (copied) {
        if (copied) toast('Copiamos el diagnóstico. Pegalo en el mensaje para el instalador.');
        else toast('No pudimos copiarlo solo: seleccioná el texto y copialo.', 'warn');
        // Shown too, so the owner sees what goes out before pasting it.
        showText(String(text));
      });
    })
    .catch(ignore)
    .then(restore);
}

export function wireSupport() {
  $('copy-diagnosis').addEventListener('click', onCopy);
}
