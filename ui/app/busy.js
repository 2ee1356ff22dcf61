import { esc } from './dom.js';

// The idle look of each busy button, kept once even when a second busy
// period starts before the first one ended (a wizard call abandoned by
// "Volver" and a new one on the same button); only the latest period's
// restore puts it back.
const idle = new WeakMap();

// Shows the button as working with `text`; the returned function puts it back.
// Disabling a focused button drops the keyboard focus to the page: when it is
// still there at the end, the button takes it back, so the owner goes on from
// where they were (a caller that moves the focus elsewhere does so after).
export function busy(btn, text) {
  var rest = idle.get(btn);
  if (!rest) {
    rest = { html: btn.innerHTML, disabled: btn.disabled, period: 0, focused: document.activeElement === btn };
    idle.set(btn, rest);
  }
  var period = ++rest.period;
  btn.disabled = true;
  btn.setAttribute('aria-busy', 'true');
  btn.innerHTML = '<span class="mv-spinner" aria-hidden="true"></span>' + esc(text);
  return function restore() {
    if (idle.get(btn) !== rest || rest.period !== period) return;
    idle.delete(btn);
    btn.innerHTML = rest.html;
    btn.disabled = rest.disabled;
    btn.removeAttribute('aria-busy');
    if (rest.focused && lostFocus() && !btn.disabled && btn.offsetParent !== null) btn.focus();
  };
}

function lostFocus() {
  var el = document.activeElement;
  return !el || el === document.body || el === document.documentElement;
}
