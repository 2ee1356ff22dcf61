// Small helpers for the page's markup. Everything put into markup goes
// through esc(); the only markup inserted as it comes is the QR code SVG that
// the core renders itself.

export function $(id) {
  return document.getElementById(id);
}

// The escaping rule is shared with the panel's scripts (window.MVClient).
export function esc(value) {
  return String(value == null ? '' : value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

export function icon(name, cls) {
  return '<svg class="mv-icon' + (cls ? ' ' + cls : '') + '" aria-hidden="true"><use href="#' + name + '"></use></svg>';
}

export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

// A message set inside a sentence of ours, e.g. between parentheses: its own
// closing full stop goes, so the sentence never ends in "." + ")." (an
// ellipsis stays).
export function clause(text) {
  var t = String(text == null ? '' : text).trim();
  return /[^.]\.$/.test(t) ? t.slice(0, -1) : t;
}
