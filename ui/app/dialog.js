import { $, icon } from './dom.js';

// Asks in the page's own dialog; resolves true when the owner confirms.
export function ask(opts) {
  var dlg = $('dialog');
  $('dialog-title').textContent = opts.title;
  $('dialog-text').textContent = opts.text;
  var ok = $('dialog-ok');
  ok.textContent = opts.ok;
  ok.className = 'mv-btn ' + (opts.danger ? 'mv-btn--danger' : 'mv-btn--primary');
  var ic = $('dialog-icon');
  ic.className = 'mv-dialog__icon' + (opts.danger ? '' : ' mv-dialog__icon--info');
  ic.innerHTML = icon(opts.icon || 'i-trash', 'mv-icon--lg');
  return new Promise(function (resolve) {
    function done() {
      dlg.removeEventListener('close', done);
      resolve(dlg.returnValue === 'ok');
    }
    dlg.returnValue = '';
    dlg.addEventListener('close', done);
    dlg.showModal();
    $('dialog-cancel').focus();
  });
}
