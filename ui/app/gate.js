// The gate cards: sign-in and the first-run setup; and signing out, which
// leaves nothing of the store on the page.
import { page } from './state.js';
import { $ } from './dom.js';
import { ACCESS_PREFIX } from './common.js';
import { call, ignore, plainPart } from './calls.js';
import { busy } from './busy.js';
import { checkForm, clearChecks, markCheck, recheck } from './checks.js';
import { clearToasts } from './toasts.js';
import { overview, switchView } from './store.js';
import { openDashboard } from './frame.js';
import { forgetHome } from './home.js';
import { drawAddress, forgetPhone } from './phone.js';
import { forgetWizard, clearPreview } from './wizard.js';

function onLogin(ev) {
  ev.preventDefault();
  var form = $('login-form');
  if (!checkForm(form)) return;
  var pw = $('login-password');
  var msg = $('login-msg');
  var restore = busy($('login-submit'), 'Ingresando…');
  msg.textContent = '';
  call('login', { email: $('login-email').value, password: pw.value }).then(function () {
    restore();
    pw.value = '';
    switchView('home');
  }, function (text) {
    restore();
    msg.textContent = plainPart(text);
    pw.focus();
    pw.select();
  });
}

function onLogout() {
  var restore = busy($('logout'), 'Salir');
  call('logout').catch(ignore).then(function () {
    restore();
    eraseStoreData();
    switchView('login');
  });
}

// Everything drawn from the store or typed about it goes; the next person at
// this PC sees only the sign-in card.
function eraseStoreData() {
  page.epoch++;
  overview.clear();
  forgetHome();
  forgetPhone();
  ['camera-list', 'lan-qr', 'remote-qr', 'scan-results', 'test-stream-list'].forEach(function (id) {
    $(id).innerHTML = '';
  });
  ['lan-url', 'remote-url'].forEach(function (id) { drawAddress($(id), ''); });
  ['store-name', 'store-rubro', 'store-avatar', 'crumb-store', 'nav-count', 'connect-title', 'scan-msg',
    'probe-msg', 'probe-detail-box', 'save-msg', 'lan-line', 'remote-line', 'remote-badge', 'alert-text', 'fotos-line',
    'dialog-title', 'dialog-text', 'update-version', 'update-notes', 'version-line',
    'fig-counting-value', 'fig-counting-detail', 'fig-panel-value', 'fig-panel-detail',
    'fig-remote-value', 'fig-remote-detail'].forEach(function (id) { $(id).textContent = ''; });
  $('alert-strip').hidden = true;
  $('fotos-line').hidden = true;
  $('update-strip').hidden = true;
  $('test-streams').hidden = true;
  $('probe-detail').hidden = true;
  forgetWizard();
  clearPreview();
  ['manual-form', 'probe-form', 'save-form', 'remote-form', 'setup-form'].forEach(function (id) {
    $(id).reset();
    clearChecks($(id));
  });
  clearChecks($('login-form'));
  $('probe-pass').value = '';
  $('cam-name').value = '';
  $('manual-ip').value = '';
  $('login-password').value = '';
  $('login-msg').textContent = '';
  clearToasts();
}

function onSetup(ev) {
  ev.preventDefault();
  var form = $('setup-form');
  var msg = $('setup-msg');
  if (!checkForm(form)) return;
  var f = form.elements;
  if (f.password.value !== f.repeat.value) {
    // The line under the form says it; the field that must change is marked
    // (until it is typed in again) and takes the cursor.
    msg.textContent = 'Las claves no coinciden.';
    f.repeat.setAttribute('aria-invalid', 'true');
    f.repeat.setAttribute('aria-describedby', 'setup-msg');
    f.repeat.focus();
    f.repeat.select();
    return;
  }
  msg.textContent = '';
  var email = f.owner_email.value;
  var password = f.password.value;
  var restore = busy($('setup-submit'), 'Preparando el panel…');
  call('setup_local', {
    form: {
      name: f.name.value,
      rubro: f.rubro.value,
      owner_email: email,
      owner_name: f.owner_name.value,
      password: password,
      access_code: f.access_code.value.trim() || null,
      remote_video: !!f.remote_video.checked,
      terminos: !!f.terminos.checked
    }
  }).then(function () {
    return call('login', { email: email, password: password }).catch(ignore).then(function () {
      restore();
      form.reset();
      switchView('home');
      openDashboard();
    });
  }, function (text) {
    restore();
    var said = ownWords(form, plainPart(text));
    msg.textContent = said.text;
    if (said.field) {
      markCheck(said.field, said.text);
      said.field.focus();
    }
  });
}

// The form's data as the panel suite names it. Its own words may name a datum
// by that key («owner_name»): the owner reads the field's label instead, and
// that field is marked.
var SETUP_KEYS = { local_name: 'name', name: 'name', rubro: 'rubro', owner_name: 'owner_name',
  owner_email: 'owner_email', password: 'password', access_code: 'access_code' };

function ownWords(form, text) {
  var field = null;
  var unknown = false;
  var out = String(text).replace(/«\s*([A-Za-z0-9_]+)\s*»/g, function (all, key) {
    var el = Object.prototype.hasOwnProperty.call(SETUP_KEYS, key) ? form.elements[SETUP_KEYS[key]] : null;
    var label = el && el.closest('.mv-field') ? el.closest('.mv-field').querySelector('.mv-label') : null;
    if (!label) {
      unknown = true;
      return all;
    }
    if (!field) field = el;
    return '«' + label.firstChild.textContent.trim() + '»';
  });
  if (unknown) return { text: 'Falta completar o corregir un dato del formulario. Revisá los campos y probá de nuevo.', field: field };
  return { text: out, field: field };
}

export function wireGate() {
  var codeField = document.querySelector('#setup-form [name="access_code"]');
  codeField.placeholder = ACCESS_PREFIX + '…';
  $('login-form').addEventListener('submit', onLogin);
  $('setup-form').addEventListener('submit', onSetup);
  $('logout').addEventListener('click', onLogout);
  ['login-form', 'setup-form'].forEach(function (id) {
    $(id).addEventListener('input', recheck);
    $(id).addEventListener('change', recheck);
  });
}
