// Lines the app says once in the cameras screen (a camera found again at a new
// address; counting news on a desktop without a tray), each with a button
// that closes it. Drawn from the overview's `notices`, oldest first.
import { $, esc, icon } from './dom.js';
import { call, ignore } from './calls.js';
import { refresh } from './overview.js';

var lastHtml = null;

export function drawNotices(ov) {
  var list = Array.isArray(ov.notices) ? ov.notices : [];
  var html = list.map(function (n) {
    return '<div class="alert-strip alert-strip--info" data-notice="' + esc(n.id) + '">' + icon('i-info') +
      '<p>' + esc(n.text) + '</p>' +
      '<button class="mv-icon-btn" type="button" data-action="dismiss-notice" data-id="' + esc(n.id) + '" aria-label="Cerrar este aviso" title="Cerrar">' +
      icon('i-close') + '</button></div>';
  }).join('');
  if (html === lastHtml) return;
  $('notice-strips').innerHTML = html;
  lastHtml = html;
}

export function clearNotices() {
  $('notice-strips').innerHTML = '';
  lastHtml = null;
}

export function wireNotices() {
  $('notice-strips').addEventListener('click', function (ev) {
    var btn = ev.target.closest('[data-action="dismiss-notice"]');
    if (!btn) return;
    var strip = btn.closest('[data-notice]');
    if (strip) strip.remove();
    lastHtml = null;
    call('dismiss_notice', { id: Number(btn.getAttribute('data-id')) }).catch(ignore).then(refresh);
  });
}
