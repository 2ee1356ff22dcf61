import { $, esc, icon } from './dom.js';

const TOAST_MS = 2800;
const TOAST_ERROR_MS = 6000;

// kind: true or 'error' for failures, 'warn' for something done with a
// problem the owner should know about, else a plain confirmation.
export function toast(text, kind) {
  var error = kind === true || kind === 'error';
  var warn = kind === 'warn';
  var box = $('toasts');
  var el = document.createElement('div');
  el.className = 'mv-toast' + (error ? ' mv-toast--error' : warn ? ' mv-toast--warn' : '');
  el.setAttribute('role', error || warn ? 'alert' : 'status');
  el.innerHTML = icon(error || warn ? 'i-alert' : 'i-check') + '<span>' + esc(text) + '</span>';
  box.appendChild(el);
  setTimeout(function () {
    el.classList.add('is-leaving');
    setTimeout(function () { el.remove(); }, 200);
  }, error || warn ? TOAST_ERROR_MS : TOAST_MS);
  return el;
}

export function clearToasts() {
  var toasts = $('toasts');
  while (toasts.firstChild) toasts.removeChild(toasts.firstChild);
}
