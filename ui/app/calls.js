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

// A failure text is written for the owner: its first line is the sentence
// the command promises (a camera's, the panel's or the sync's own words), and
// what to do about it may follow on lines of its own. The core may add the
// technical words that explain it (a system's or a program's own, often in
// English) after a line that starts "Detalle técnico: ". Those go under
// "Detalle técnico", never into a sentence or a toast.
var DETAIL = '\nDetalle técnico: ';

export function plainPart(text) {
  var t = String(text == null ? '' : text);
  var i = t.indexOf(DETAIL);
  return (i < 0 ? t : t.slice(0, i)).trim();
}

export function detailPart(text) {
  var t = String(text == null ? '' : text);
  var i = t.indexOf(DETAIL);
  return i < 0 ? '' : t.slice(i + DETAIL.length).trim();
}

// The first sentence alone, for a place inside a sentence of ours, and the
// advice lines after it.
export function headlinePart(text) {
  var t = plainPart(text);
  var i = t.indexOf('\n');
  return (i < 0 ? t : t.slice(0, i)).trim();
}

export function advicePart(text) {
  var t = plainPart(text);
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
