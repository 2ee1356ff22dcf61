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

// A reporting call: the failure is shown as an error toast, then passed on.
export function report(name, args) {
  return call(name, args).catch(function (text) {
    toast(text, true);
    throw text;
  });
}

export function ignore() {}
