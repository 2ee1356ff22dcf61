// The browser's own check messages speak the browser's language ("Completa
// este campo", or English): the forms are checked here and each field gets
// its message in the page's words, under the field. A field may name its
// own texts in data-missing / data-short / data-type.
const CHECK_TEXTS = {
  missing: 'Completá este campo.',
  box: 'Tildá esta casilla para seguir.',
  email: 'Escribí un email completo, por ejemplo nombre@ejemplo.com.',
  short: function (n) { return 'Tiene que tener al menos ' + n + ' caracteres.'; },
  long: function (n) { return 'Puede tener hasta ' + n + ' caracteres.'; },
  number: 'Escribí un número.',
  range: function (min, max) { return 'Tiene que ser un número del ' + min + ' al ' + max + '.'; }
};

// Only spaces is as good as nothing in a name or an email (a password may be
// anything the owner chose).
function blankText(el) {
  return el.required && (el.type === 'text' || el.type === 'email') && typeof el.value === 'string' && !el.value.trim();
}

function checkText(el) {
  var v = el.validity;
  var d = el.dataset;
  if (v.valueMissing || blankText(el)) return d.missing || (el.type === 'checkbox' ? CHECK_TEXTS.box : CHECK_TEXTS.missing);
  if (v.typeMismatch) return d.type || CHECK_TEXTS.email;
  if (v.tooShort) return d.short || CHECK_TEXTS.short(el.minLength);
  if (v.tooLong) return CHECK_TEXTS.long(el.maxLength);
  if (v.badInput) return CHECK_TEXTS.number;
  if (v.rangeUnderflow || v.rangeOverflow || v.stepMismatch) return CHECK_TEXTS.range(el.min, el.max);
  return '';
}

function checkLineId(el) {
  return (el.form ? el.form.id + '-' : '') + (el.id || el.name) + '-check';
}

function markField(el, text) {
  var id = checkLineId(el);
  var line = document.getElementById(id);
  if (text) {
    if (!line) {
      line = document.createElement('span');
      line.className = 'check-msg';
      line.id = id;
      var field = el.closest('.mv-field');
      if (field) field.appendChild(line);
      else (el.closest('.mv-check') || el).insertAdjacentElement('afterend', line);
    }
    line.textContent = text;
    el.setAttribute('aria-invalid', 'true');
    el.setAttribute('aria-describedby', id);
    el.setCustomValidity(text);
  } else {
    if (line) line.remove();
    el.removeAttribute('aria-invalid');
    el.removeAttribute('aria-describedby');
    el.setCustomValidity('');
  }
}

// Marks one field with a text from elsewhere (the core's answer).
export function markCheck(el, text) {
  markField(el, text);
}

export function clearChecks(form) {
  var els = form.querySelectorAll('[aria-invalid]');
  for (var i = 0; i < els.length; i++) markField(els[i], '');
}

// True when every field passes; otherwise each failing field shows why and
// the first one takes the focus.
export function checkForm(form) {
  var first = null;
  var els = form.elements;
  for (var i = 0; i < els.length; i++) {
    var el = els[i];
    if (!el.willValidate) continue;
    el.setCustomValidity('');
    var text = checkText(el);
    markField(el, text);
    if (text && !first) first = el;
  }
  if (first) {
    var fold = first.closest('details');
    if (fold) fold.open = true;
    first.focus();
  }
  return !first;
}

// A field that was marked is checked again as the owner types or ticks.
export function recheck(ev) {
  var el = ev.target;
  if (!el || !el.hasAttribute || !el.hasAttribute('aria-invalid')) return;
  el.setCustomValidity('');
  markField(el, checkText(el));
}
