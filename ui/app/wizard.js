// Agregar cámara: a three-step wizard. 1 finds the recorder or the cameras on
// the store's network (or takes an address typed in, or a test stream), 2
// tries the usual paths of each make with the owner's user and password, 3
// shows a picture and saves the camera under a name.
import { page } from './state.js';
import { $, esc, icon, setText, clause } from './dom.js';
import { RUBROS, storeRubro } from './common.js';
import { call, report, ignore, plainPart, detailPart, headlinePart, advicePart } from './calls.js';
import { busy } from './busy.js';
import { toast } from './toasts.js';
import { clearChecks } from './checks.js';
import { overview, view, switchView } from './store.js';
import { resetChannels } from './channels.js';

const DEFAULT_PORT = 554;
const RESTAURANT_STREAM = 'Restaurante de prueba';
const STEP_NAMES = { 1: 'Buscar', 2: 'Conectar', 3: 'Confirmar' };
const MANUAL_IP = /^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$/;
// The probe's answer when the camera refuses the user or the password.
const REFUSED = 'La cámara rechaza el usuario o la clave.';

var wiz = {
  step: 1,
  device: null, // { ip, port, onvif, hint }
  probe: null, // last successful probe_camera answer
  stream: null, // { name, url }
  streams: [],
  devices: [],
  // Bumped whenever the step or the choice changes, or the wizard is left:
  // an answer that comes back under an older ticket belongs to a question
  // nobody is asking any more and changes nothing.
  ticket: 0,
  // Calls of the current ticket still on their way: how to put their
  // buttons and message lines back when the owner moves on without them.
  pending: [],
  saving: false
};

export function forgetWizard() {
  newTicket();
  wiz.device = null;
  wiz.probe = null;
  wiz.stream = null;
  wiz.streams = [];
  wiz.devices = [];
}

// Starts a new ticket: the calls of the old one are abandoned, their busy
// buttons and "working" lines put back at once.
function newTicket() {
  wiz.ticket++;
  var pending = wiz.pending;
  wiz.pending = [];
  pending.forEach(function (p) { p.abandon(); });
}

// Registers a wizard call of the current ticket. The returned check tells
// whether its answer may still be applied: same ticket, wizard on screen.
function wizCall(abandon) {
  var ticket = wiz.ticket;
  var entry = { abandon: abandon };
  wiz.pending.push(entry);
  return function current() {
    var i = wiz.pending.indexOf(entry);
    if (i >= 0) wiz.pending.splice(i, 1);
    return ticket === wiz.ticket && view.get() === 'wizard';
  };
}

function setStep(n) {
  newTicket();
  wiz.step = n;
  for (var i = 1; i <= 3; i++) $('wiz-step-' + i).hidden = i !== n;
  var segs = document.querySelectorAll('.wiz-progress span');
  for (var j = 0; j < segs.length; j++) segs[j].classList.toggle('is-done', j < n);
  setText($('wiz-step-text'), 'Paso ' + n + ' de 3');
  setText($('wiz-step-name'), STEP_NAMES[n]);
}

// A "Detalle técnico" fold of the wizard: shown with the technical words of
// the last answer, hidden (and closed) without them.
function showDetail(id, detail) {
  var fold = $(id);
  $(id + '-box').textContent = detail || '';
  fold.hidden = !detail;
  if (!detail) fold.open = false;
}

export function openWizard() {
  switchView('wizard');
  setStep(1);
  // The answer lands while the user may already be reaching for the fold
  // below the streams: until it comes, the block keeps its place unseen (or
  // shows the list of the last entry), so nothing jumps under the pointer.
  if (wiz.streams.length) drawStreams();
  else {
    $('test-streams').hidden = false;
    $('test-streams').classList.add('is-pending');
  }
  call('test_cameras').then(function (list) {
    wiz.streams = Array.isArray(list) ? list.filter(function (s) { return s && s.url; }) : [];
    drawStreams();
  }, function () {
    wiz.streams = [];
    drawStreams();
  });
}

function drawStreams() {
  var box = $('test-stream-list');
  box.innerHTML = wiz.streams.map(function (s, i) {
    return '<button class="mv-btn mv-btn--sm" type="button" data-stream="' + i + '">' + icon('i-play', 'mv-icon--sm') + esc(s.name) + '</button>';
  }).join('');
  $('test-streams').classList.remove('is-pending');
  $('test-streams').hidden = !wiz.streams.length;
}

function wizBack() {
  // A save under way finishes whatever happens here (the camera is stored
  // by then); walking back would invite a second copy of it.
  if (wiz.saving) return;
  if (wiz.step === 3) setStep(wiz.stream ? 1 : 2);
  else if (wiz.step === 2) setStep(1);
  else switchView('home');
}

function onScan() {
  var btn = $('scan-btn');
  var msg = $('scan-msg');
  var results = $('scan-results');
  wiz.devices = [];
  results.innerHTML = '';
  msg.textContent = 'Revisando la red del local. Tarda unos segundos.';
  var restore = busy(btn, 'Buscando…');
  var current = wizCall(function () {
    restore();
    msg.textContent = '';
  });
  var started = page.epoch;
  report('scan_network').then(function (list) {
    if (!current() || started !== page.epoch) return;
    restore();
    wiz.devices = Array.isArray(list) ? list : [];
    var n = wiz.devices.length;
    msg.textContent = n
      ? 'Encontramos ' + n + ' ' + (n === 1 ? 'equipo' : 'equipos') + ' con video. Elegí uno.'
      : 'No encontramos cámaras. Fijate que esta PC esté en la misma red que la grabadora, o cargala a mano.';
    results.innerHTML = wiz.devices.map(function (d, i) {
      return '<button class="device" type="button" data-device="' + i + '">' +
        '<span class="device__top">' + icon('i-camera') + '<span class="device__ip">' + esc(d.ip) + '</span></span>' +
        '<span class="device__hint">' + esc(d.hint || 'Marca desconocida') + '</span>' +
        '<span class="device__badges">' +
        (d.onvif ? '<span class="mv-badge mv-badge--info mv-badge--bare">ONVIF</span>' : '') +
        '<span class="mv-badge mv-badge--bare">' + esc('RTSP ' + d.port) + '</span>' +
        '</span></button>';
    }).join('');
  }, function () {
    if (!current()) return;
    restore();
    msg.textContent = '';
  });
}

function presetRubro(value) {
  var sel = $('cam-rubro');
  var known = RUBROS.some(function (r) { return r.value === value; });
  var extra = sel.querySelector('option[data-extra]');
  if (extra) extra.remove();
  if (!known && value) {
    var opt = document.createElement('option');
    opt.value = value;
    opt.textContent = value;
    opt.setAttribute('data-extra', '');
    sel.appendChild(opt);
  }
  sel.value = value;
}

// Every new choice starts from the fields as they first appear: user
// "admin", no password, channel 1, no path, no name.
function resetChoiceFields() {
  $('probe-form').reset();
  $('probe-pass').value = '';
  $('probe-path').value = '';
  $('advanced-fold').open = false;
  $('save-form').reset();
  $('cam-name').value = '';
  clearChecks($('probe-form'));
  clearChecks($('save-form'));
  drawNameTaken();
}

// Two cameras with one name (two channels of a recorder, the name typed twice)
// look alike in the list: say so while the name is typed. It stays allowed.
export function nameInUse(name, cameras) {
  var want = String(name || '').trim().toLocaleLowerCase('es-AR');
  if (!want) return null;
  var list = Array.isArray(cameras) ? cameras : [];
  for (var i = 0; i < list.length; i++) {
    var c = list[i];
    if (c && typeof c.name === 'string' && c.name.trim().toLocaleLowerCase('es-AR') === want) return c.name.trim();
  }
  return null;
}

function drawNameTaken() {
  var ov = overview.get();
  var taken = nameInUse($('cam-name').value, ov && ov.cameras);
  var line = $('cam-name-taken');
  setText(line, taken ? 'Ya hay una cámara llamada «' + taken + '». Ponele otro nombre (por ejemplo «' + taken +
    ' 2») para distinguirlas en la lista.' : '');
  line.hidden = !taken;
}

function pickDevice(d) {
  wiz.device = { ip: d.ip, port: d.port, onvif: !!d.onvif, hint: d.hint == null ? null : d.hint };
  wiz.stream = null;
  wiz.probe = null;
  resetChoiceFields();
  var label = d.hint ? d.hint + ' (' + d.ip + ')' : d.ip;
  setText($('connect-title'), 'Conectá ' + label);
  var msg = $('probe-msg');
  msg.textContent = '';
  msg.className = 'mv-msg';
  showDetail('probe-detail', '');
  presetRubro(storeRubro());
  setStep(2);
  $('probe-pass').focus();
}

function pickStream(s) {
  wiz.stream = { name: s.name, url: s.url };
  wiz.device = null;
  wiz.probe = null;
  resetChoiceFields();
  presetRubro(s.name === RESTAURANT_STREAM ? 'restaurante' : storeRubro());
  $('cam-name').value = s.name;
  drawNameTaken();
  enterConfirm();
}

function onManual(ev) {
  ev.preventDefault();
  var ip = $('manual-ip').value.trim();
  if (!MANUAL_IP.test(ip)) {
    toast('Escribí una IP como 192.168.1.64', true);
    $('manual-ip').focus();
    return;
  }
  var port = parseInt($('manual-port').value, 10);
  if (isNaN(port)) port = DEFAULT_PORT;
  pickDevice({ ip: ip, port: port, onvif: false, hint: null });
}

function onProbe(ev) {
  ev.preventDefault();
  var d = wiz.device;
  if (!d) return;
  var msg = $('probe-msg');
  msg.className = 'mv-msg';
  msg.textContent = 'Probando las rutas habituales de cada marca…';
  showDetail('probe-detail', '');
  var channel = parseInt($('probe-channel').value, 10);
  if (isNaN(channel)) channel = 1;
  var path = $('probe-path').value.trim();
  var restore = busy($('probe-btn'), 'Probando…');
  var current = wizCall(function () {
    restore();
    msg.textContent = '';
    msg.className = 'mv-msg';
  });
  var started = page.epoch;
  report('probe_camera', {
    ip: d.ip,
    port: d.port,
    hint: d.hint,
    channel: channel,
    path: path || null,
    user: $('probe-user').value.trim(),
    pass: $('probe-pass').value
  }).then(function (res) {
    if (!current() || started !== page.epoch || wiz.device !== d) return;
    restore();
    res = res || {};
    var message = res.message == null ? '' : String(res.message);
    msg.textContent = plainPart(message);
    msg.className = 'mv-msg ' + (res.ok ? 'mv-msg--ok' : 'mv-msg--bad');
    showDetail('probe-detail', res.ok ? '' : detailPart(message));
    if (res.ok) {
      wiz.probe = res;
      enterConfirm();
    } else if (res.message === REFUSED) {
      // Wrong user or password: the cursor goes where the fix is typed.
      $('probe-pass').focus();
      $('probe-pass').select();
    }
  }, function (text) {
    if (!current()) return;
    restore();
    msg.textContent = '';
    msg.className = 'mv-msg';
    showDetail('probe-detail', detailPart(text));
  });
}

export function clearPreview() {
  var img = $('preview-img');
  img.hidden = true;
  img.removeAttribute('src');
  $('preview-msg').textContent = '';
  $('preview').className = 'preview';
  showDetail('preview-detail', '');
}

function previewFailed(text) {
  var box = $('preview');
  box.classList.remove('is-loading');
  box.classList.add('is-failed');
  var advice = advicePart(text);
  $('preview-msg').textContent = 'No llegó la imagen (' + clause(headlinePart(text)) + '). Igual podés guardarla y revisarla después.' +
    (advice ? '\n' + advice : '');
  showDetail('preview-detail', detailPart(text));
}

function enterConfirm() {
  setStep(3);
  resetChannels(wiz.stream ? null : { device: wiz.device, probe: wiz.probe });
  var msg = $('save-msg');
  msg.textContent = '';
  msg.className = 'mv-msg';
  clearPreview();
  $('preview').classList.add('is-loading');
  $('preview-msg').textContent = 'Pidiendo imagen…';
  var current = wizCall(ignore);
  var args;
  if (wiz.stream) {
    args = { ip: '', port: 0, path: '', user: '', pass: '', url: wiz.stream.url };
  } else {
    args = {
      ip: wiz.device.ip,
      port: wiz.device.port,
      path: wiz.probe && wiz.probe.path ? wiz.probe.path : '',
      user: $('probe-user').value.trim(),
      pass: $('probe-pass').value,
      url: null
    };
  }
  call('preview', args).then(function (dataUrl) {
    if (!current()) return false;
    if (typeof dataUrl === 'string' && dataUrl.indexOf('data:image/') === 0) {
      $('preview').classList.remove('is-loading');
      var img = $('preview-img');
      img.src = dataUrl;
      img.hidden = false;
      $('preview-msg').textContent = '';
    } else {
      previewFailed(String(dataUrl));
    }
    return true;
  }, function (text) {
    if (!current()) return false;
    previewFailed(text);
    return true;
  }).then(function (mine) {
    if (!mine) return;
    // Leave the focus where it is if the user already moved into the form.
    if (!$('save-form').contains(document.activeElement)) $('cam-name').focus();
  });
}

// The camera this save stored, if the registry holds it although the save
// answered with a failure (it fails after storing when the panel could not
// be told): a camera that was not there before, with this name and address.
function storedDespiteFailure(before, want) {
  return call('overview').then(function (ov) {
    var cams = ov && Array.isArray(ov.cameras) ? ov.cameras : [];
    return cams.filter(function (c) {
      if (!c || before[c.id]) return false;
      if (String(c.name).trim() !== want.name) return false;
      if (want.url) return c.url === want.url;
      return !c.url && c.ip === want.ip && Number(c.port) === Number(want.port) && (c.path || '') === (want.path || '');
    })[0] || null;
  }, function () { return null; });
}

function onSave(ev) {
  ev.preventDefault();
  if (wiz.saving) return;
  var nameField = $('cam-name');
  var name = nameField.value.trim();
  if (!name) {
    toast('Ponele un nombre, por ejemplo "Puerta".', true);
    nameField.focus();
    return;
  }
  var rubro = $('cam-rubro').value;
  var command, args, want, saved;
  if (wiz.stream) {
    command = 'save_test_camera';
    args = { name: name, url: wiz.stream.url, rubro: rubro };
    want = { name: name, url: wiz.stream.url };
    saved = '"' + name + '" quedó conectada. Para que cuente, el instalador marca las zonas.';
  } else if (wiz.device) {
    var d = wiz.device;
    var p = wiz.probe || {};
    var cam = {
      name: name,
      ip: d.ip,
      port: d.port,
      path: p.path || '',
      user: $('probe-user').value.trim(),
      pass: $('probe-pass').value,
      brand: p.brand || d.hint || null,
      rubro: rubro
    };
    command = 'save_camera';
    args = { cam: cam };
    want = { name: name, ip: cam.ip, port: cam.port, path: cam.path };
    saved = '"' + name + '" quedó conectada.';
  } else {
    return;
  }
  var before = {};
  var ov = overview.get();
  ((ov && ov.cameras) || []).forEach(function (c) { if (c) before[c.id] = true; });
  var restore = busy($('save-btn'), 'Guardando…');
  var back = $('wiz-back');
  back.disabled = true;
  wiz.saving = true;
  var current = wizCall(restore);
  var started = page.epoch;

  function finish() {
    wiz.saving = false;
    back.disabled = false;
    restore();
  }
  function done() {
    if (command === 'save_camera') $('probe-pass').value = '';
    // This choice is saved: coming back to the wizard starts afresh.
    wiz.device = null;
    wiz.probe = null;
    wiz.stream = null;
    if (current()) switchView('home');
  }

  call(command, args).then(function () {
    finish();
    if (started !== page.epoch) return;
    toast(saved);
    done();
  }, function (text) {
    if (started !== page.epoch) {
      finish();
      return;
    }
    storedDespiteFailure(before, want).then(function (cam) {
      finish();
      if (started !== page.epoch) return;
      if (!cam) {
        // Nothing was stored: the step stays for another try.
        toast(plainPart(text), true);
        return;
      }
      var advice = advicePart(text);
      toast('"' + name + '" quedó guardada y ya cuenta, pero hubo un problema: ' + clause(headlinePart(text)) + '.' +
        (advice ? '\n' + advice : ''), 'warn');
      done();
    });
  });
}

export function wireWizard() {
  // Leaving the wizard abandons what it was waiting for.
  view.subscribe(function (next, before) {
    if (before === 'wizard' && next !== 'wizard') newTicket();
  });
  $('wiz-back').addEventListener('click', wizBack);
  $('scan-btn').addEventListener('click', onScan);
  $('scan-results').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-device]');
    if (b) {
      var d = wiz.devices[Number(b.getAttribute('data-device'))];
      if (d) pickDevice(d);
    }
  });
  $('test-stream-list').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-stream]');
    if (b) {
      var s = wiz.streams[Number(b.getAttribute('data-stream'))];
      if (s) pickStream(s);
    }
  });
  $('manual-form').addEventListener('submit', onManual);
  $('probe-form').addEventListener('submit', onProbe);
  $('save-form').addEventListener('submit', onSave);
  $('cam-name').addEventListener('input', drawNameTaken);
}
