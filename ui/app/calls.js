// Calls to the core: window.mv.invoke(name, args) answers a promise that
// resolves with the command's JSON answer or rejects with the Spanish text to
// show. Here every failure becomes that text.
import { page } from './state.js';
import { toast } from './toasts.js';

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// A plain call: the caller deals with the failure text.
export function call(name, args) {
  return Promise.resolve()
    .then(function () { return page.backend.invoke(name, args || {}); })
    .catch(function (err) { throw errorText(err); });
}

// A failure text's first line is written for the owner; the core may add
// the technical words that explain it (a system's or a program's own, often
// in English) on the lines after it. Those go under "Detalle técnico", never
// into a sentence or a toast.
export function plainPart(text) {
  var t = String(text == null ? '' : text);
  var i = t.indexOf('\n');
  return i < 0 ? t : t.slice(0, i);
}

export function detailPart(text) {
  var t = String(text == null ? '' : text);
  var i = t.indexOf('\n');
  return i < 0 ? '' : t.slice(i + 1).trim();
}

// A reporting call: the failure is shown as an error toast, then passed on
// whole (the caller may show its detail).
export function report(name, args) {
  return call(name, args).catch(function (text) {
    toast(plainPart(text), true);
    throw text;
  });
}

export function ignore() {}
