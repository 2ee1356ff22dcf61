// Cámaras: the three figures, the alert strip, the camera list with its
// switches and remove buttons, and the line about setup photos.
import { $, esc, icon, setText } from './dom.js';
import { MISSING_PART_LINE, WIFI, rubroLabel } from './common.js';
import { report, ignore } from './calls.js';
import { ask } from './dialog.js';
import { refresh } from './overview.js';
import { overview, view } from './store.js';
import { drawNotices, clearNotices } from './notices.js';

// The list is kept row by row, keyed by camera id: a refresh changes only
// the texts and attributes that differ, so an open "Detalle técnico", the
// keyboard focus on a switch and a scrolled log stay where the owner left them.
var emptyShown = null; // the empty-registry box as last drawn, or null
var drawn = new WeakMap(); // element -> the markup or text last put into it
// A recorder that froze makes its agent start, connect in vain and end over
// and over: between two restarts its agent runs for a few seconds, and a
// running agent counts until it or the app's own check says otherwise. A
// camera that failed within this window stays failing, so the alert strip does
// not blink on and off at each restart; a camera that really came back is
// shown counting once the window has passed without another failure.
var FAILING_WINDOW_MS = 30000;
var lastFailed = {}; // camera id -> when a refresh last saw it failing

function entryOf(ov, cam) {
  var st = ov.status || {};
  var e = st['cam:' + cam.id];
  return e && typeof e === 'object' ? e : null;
}

// What a service waits for instead of starting ("keyring_locked",
// "keyring_unavailable", the panel's "port_taken", the tunnel's
// "part_missing"); null otherwise.
function waitingFor(entry) {
  return entry && typeof entry.waiting === 'string' && entry.waiting ? entry.waiting : null;
}

function keyringWait(entry) {
  var w = waitingFor(entry);
  return w === 'keyring_locked' || w === 'keyring_unavailable' ? w : null;
}

// Failing now, or failed a moment ago (see FAILING_WINDOW_MS).
function isFailing(cam, e, now) {
  var failed = !!e && !e.running && Number(e.restarts) > 0;
  if (failed) {
    lastFailed[cam.id] = now;
    return true;
  }
  var since = lastFailed[cam.id];
  if (!e || !(Number(e.restarts) > 0) || since === undefined || now - since > FAILING_WINDOW_MS) {
    delete lastFailed[cam.id];
    return false;
  }
  return !waitingFor(e);
}

// The panel's port: from the line its wait logged ("… el puerto 8000 del
// panel …"), else from the address phones use (without a network there is none).
function panelPort(ov, dash) {
  var log = dash && Array.isArray(dash.log) ? dash.log : [];
  for (var i = log.length - 1; i >= 0; i--) {
    var said = /el puerto (\d+) del panel/.exec(String(log[i]));
    if (said) return said[1];
  }
  var m = /:(\d+)\/?$/.exec(typeof ov.lan_url === 'string' ? ov.lan_url : '');
  return m ? m[1] : null;
}

// One line for the whole screen: what is wrong with the keyring and how to fix it.
function keyringLine(waiting) {
  if (waiting === 'keyring_locked') {
    return 'El llavero de claves de esta PC está bloqueado. Desbloquealo en «Contraseñas y claves» o cerrá la sesión y volvé a entrar; después MV Cuentra sigue solo.';
  }
  return 'El llavero de claves de esta PC no responde. Cerrá la sesión y volvé a entrar; después MV Cuentra sigue solo.';
}

// The app's own check of the camera, when it has been made: {answers, failure,
// failing_since, refused}; null otherwise.
function checkOf(entry) {
  var c = entry && entry.check;
  return c && typeof c === 'object' ? c : null;
}

// A camera whose agent runs counts; the core says when it knows better (the
// camera stopped answering its check, or the agent said its frames stopped).
function runsWithoutCounting(entry) {
  return !!(entry && entry.running && entry.counting === false);
}

// What the owner reads under the camera's name when its check failed: the
// core's sentence and its advice, without the technical detail (in the log).
function problemOf(entry) {
  var c = checkOf(entry);
  if (!c || c.answers !== false || typeof c.failure !== 'string') return '';
  return c.failure.split('\nDetalle técnico: ')[0].trim();
}

function badgeFor(cam, entry) {
  if (!cam.enabled) return { kind: 'plain', text: 'Apagada' };
  if (!entry) return { kind: 'warn', text: 'Iniciando' };
  var waiting = waitingFor(entry);
  if (waiting) return { kind: 'warn', text: waiting === 'keyring_locked' ? 'Llavero bloqueado' : 'Esperando el llavero' };
  if (runsWithoutCounting(entry)) {
    var check = checkOf(entry);
    if (check && check.answers === false) return { kind: 'alert', text: check.refused ? 'Rechaza la clave' : 'No responde' };
    return { kind: 'alert', text: 'Sin imagen' };
  }
  if (entry.running && entry.needs_zones) return { kind: 'warn', text: 'Faltan las zonas' };
  if (entry.running) return { kind: 'ok', text: 'Contando' };
  var r = Number(entry.restarts) || 0;
  if (r > 0) return { kind: 'alert', text: 'Reconectando · ' + r + ' ' + (r === 1 ? 'intento' : 'intentos') };
  return { kind: 'warn', text: 'Iniciando' };
}

// Which of a recorder's streams a camera reads: its channel when the path
// names one (the recorders' usual forms), otherwise the path itself. Two
// cameras of one recorder differ only here.
var CHANNEL_FORMS = [
  /[?&](?:channel|camera|line)=(\d+)/i,
  /\/channel=?(\d+)/i,
  /\/Streaming\/Channels\/(\d+?)0\d$/i,
  /\/ch(\d+)(?:\/|$)/i,
  /\/unicast\/c(\d+)\//i,
  /Preview_(\d+)_/i
];

export function streamLabel(path) {
  var p = typeof path === 'string' ? path.trim() : '';
  if (!p || p === '/') return '';
  for (var i = 0; i < CHANNEL_FORMS.length; i++) {
    var m = CHANNEL_FORMS[i].exec(p);
    if (m && Number(m[1]) > 0) return 'canal ' + Number(m[1]);
  }
  return p.length > 32 ? p.slice(0, 31) + '…' : p;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// Markup put into `el` only when it differs from what was put there last.
function setHtml(el, html) {
  if (drawn.get(el) === html) return;
  el.innerHTML = html;
  drawn.set(el, html);
}

// `detailHtml`, when given, is the detail as markup (already escaped).
function setFigure(id, tone, valueHtml, detail, detailHtml) {
  var fig = $(id);
  fig.setAttribute('data-tone', tone);
  var v = $(id + '-value');
  if (v.innerHTML !== valueHtml) v.innerHTML = valueHtml;
  var d = $(id + '-detail');
  if (detailHtml != null) setHtml(d, detailHtml);
  else if (drawn.get(d) !== detail || d.textContent !== detail) {
    d.textContent = detail;
    drawn.set(d, detail);
  }
}

function drawHome(ov) {
  var cams = Array.isArray(ov.cameras) ? ov.cameras : [];
  var status = ov.status || {};
  var on = 0;
  var counting = 0;
  var failing = 0;
  var zones = 0;
  var keyring = 0; // enabled cameras waiting for their password
  var now = Date.now();
  var seen = {};
  cams.forEach(function (c) {
    if (!c.enabled) return;
    on++;
    seen[c.id] = true;
    var e = entryOf(ov, c);
    if (waitingFor(e)) {
      keyring++;
    } else if (runsWithoutCounting(e) || isFailing(c, e, now)) {
      failing++;
    } else if (e && e.running) {
      counting++;
      if (e.needs_zones) zones++;
    }
  });
  Object.keys(lastFailed).forEach(function (id) { if (!seen[id]) delete lastFailed[id]; });

  var countDetail;
  if (!cams.length) countDetail = 'Todavía no hay cámaras';
  else if (keyring === 1) countDetail = 'Una espera el llavero de claves';
  else if (keyring > 1) countDetail = keyring + ' esperan el llavero de claves';
  else if (failing === 1) countDetail = 'Una no responde';
  else if (failing > 1) countDetail = failing + ' no responden';
  else if (zones === 1) countDetail = 'Una espera' + ' las zonas del instalador';
  else if (zones > 1) countDetail = zones + ' esperan' + ' las zonas del instalador';
  else countDetail = 'Las métricas se guardan por hora en esta PC';
  setFigure('fig-counting', failing > 0 || keyring > 0 ? 'bad' : 'count',
    cams.length ? esc(counting) + '<small>de ' + esc(on) + '</small>' : '0', countDetail);

  var dash = status['svc:dashboard'];
  // Another program holds the panel's port, or the panel runs and does not answer.
  var portTaken = !!dash && waitingFor(dash) === 'port_taken';
  var silent = !!dash && !!dash.running && dash.not_answering === true;
  var panelUp = !dash || (!!dash.running && !silent);
  var panelLog = drawPanelDetail(dash, panelUp);
  var port = panelPort(ov, dash);
  if (panelUp) setFigure('fig-panel', 'ok', 'En línea', 'En esta PC y en el ' + WIFI + ' del local');
  else if (portTaken) setFigure('fig-panel', 'bad', 'Puerto ocupado', 'Otro programa usa ' + (port ? 'el puerto ' + port : 'su puerto'));
  else if (silent) setFigure('fig-panel', 'bad', 'No responde', 'MV Cuentra lo reinicia solo');
  else if (panelLog) {
    setFigure('fig-panel', 'bad', 'No arrancó', null,
      '<button class="figure__link" type="button" data-action="panel-detail" aria-controls="panel-log">Mirá el detalle</button> o llamá a soporte');
  } else setFigure('fig-panel', 'bad', 'No arrancó', 'Si sigue así, llamá a soporte');

  var remote = ov.remote || {};
  var tunnel = status['svc:tunnel'];
  var rTone, rValue;
  if (!remote.enabled) {
    rTone = 'off';
    rValue = 'Apagado';
  } else if (tunnel && waitingFor(tunnel) === 'part_missing') {
    rTone = 'bad';
    rValue = 'Falta una parte';
  } else if (tunnel && !tunnel.running) {
    rTone = 'warn';
    rValue = 'Sin conexión';
  } else {
    rTone = 'ok';
    rValue = 'Activo';
  }
  setFigure('fig-remote', rTone, esc(rValue),
    !remote.enabled ? 'Se activa con un código de MV Cuentra' : remote.video ? 'Métricas y cámaras en vivo' : 'Sólo métricas');

  // Whichever service waits for the keyring (a camera or the tunnel), the
  // owner reads why and how to unlock it, never a hint at the recorder.
  var keyringWaiting = null;
  Object.keys(status).forEach(function (k) {
    var w = keyringWait(status[k]);
    if (w && keyringWaiting !== 'keyring_locked') keyringWaiting = w;
  });
  var alertText = '';
  // Another account on this PC runs the counting: nothing here is failing.
  if (typeof ov.elsewhere === 'string' && ov.elsewhere) alertText = ov.elsewhere;
  else if (keyringWaiting) alertText = keyringLine(keyringWaiting);
  // A full disk stops cameras and the panel alike: name it, not the recorder.
  else if (ov.disk_full === true) alertText = 'El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo.';
  else if (failing > 0) alertText = 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.';
  else if (tunnel && waitingFor(tunnel) === 'part_missing' && remote.enabled) alertText = MISSING_PART_LINE;
  else if (portTaken) {
    alertText = 'Otro programa (o otra copia de MV Cuentra) ya usa ' + (port ? 'el puerto ' + port : 'el puerto del panel') +
      '. Cerralo o reiniciá la PC; el panel arranca solo cuando el puerto quede libre.';
  } else if (silent) alertText = 'El panel no responde. MV Cuentra lo reinicia solo; si sigue así, llamá a soporte.';
  else if (dash && !dash.running && Number(dash.restarts) > 0) alertText = 'El panel no arrancó. Si sigue así, llamá a soporte.';
  // An update that could not go through: the old version is back and says why.
  else if (typeof ov.update_error === 'string' && ov.update_error) alertText = ov.update_error;
  setText($('alert-text'), alertText);
  $('alert-strip').hidden = !alertText;
  drawNotices(ov);

  drawCameraList(ov, cams);

  var fotos = ov.fotos;
  var line = $('fotos-line');
  if (fotos && fotos.activa === true && fotos.hasta != null) {
    var d = new Date(Number(fotos.hasta) * 1000);
    line.innerHTML = icon('i-clock', 'mv-icon--sm') +
      '<span>' + esc('Fotos de configuración: hasta el ' + d.getDate() + '/' + (d.getMonth() + 1) + '.') + '</span>' +
      fotosProblem(fotos.error);
    line.hidden = false;
  } else {
    line.hidden = true;
    line.textContent = '';
  }
}

var NOT_LINKED_LINE = 'Todavía no salen: esta PC no está vinculada a tu cuenta de MV Cuentra. ' +
  'Pedile a quien te instaló MV Cuentra (o a soporte) que la vincule; después salen solas.';

// Why the last control photo did not go out, in the core's words, and that
// nothing needs doing for the retry.
function fotosProblem(error) {
  if (typeof error !== 'string' || !error.trim()) return '';
  // A PC that was never linked gets nothing from a retry: say who links it.
  if (error.indexOf('Este equipo todavía no está vinculado') === 0) {
    return ' <span class="fotos-line__error">' + esc(NOT_LINKED_LINE) + '</span>';
  }
  var why = error.trim().replace(/[.\s]+$/, '');
  return ' <span class="fotos-line__error">' + esc('La última no salió (' + why + '). Se vuelve a intentar sola.') + '</span>';
}

// The panel's own technical detail, under the alert strip while the panel is
// down: the figure's "Mirá el detalle" opens it. True when it has lines.
function drawPanelDetail(dash, panelUp) {
  var fold = $('panel-log');
  var log = !panelUp && dash && Array.isArray(dash.log) ? dash.log : [];
  fold.hidden = !log.length;
  if (log.length) setHtml($('panel-log-box'), log.map(esc).join('<br>'));
  return log.length > 0;
}

function showPanelDetail() {
  var fold = $('panel-log');
  if (fold.hidden) return;
  fold.open = true;
  var summary = fold.querySelector('summary');
  summary.focus();
  fold.scrollIntoView({ block: 'nearest' });
}

function emptyMarkup(ov) {
  var name = ov.local && ov.local.name ? ov.local.name : '';
  return '<div class="empty">' +
    '<span class="empty__icon">' + icon('i-camera', 'mv-icon--lg') + '</span>' +
    '<h2 class="empty__title">' + esc('Conectemos las cámaras de ' + name) + '</h2>' +
    '<p class="empty__text">El asistente busca la grabadora o las cámaras en la red del local. Tarda menos de un minuto.</p>' +
    '<button class="mv-btn mv-btn--primary" type="button" data-action="add-camera">' + icon('i-plus') + 'Agregar cámara</button>' +
    '</div>';
}

function drawCameraList(ov, cams) {
  var list = $('camera-list');
  if (!cams.length) {
    var markup = emptyMarkup(ov);
    if (markup !== emptyShown || !list.firstChild) {
      list.innerHTML = markup;
      emptyShown = markup;
    }
    return;
  }
  emptyShown = null;
  var rows = list.firstElementChild;
  if (!rows || !rows.classList.contains('cam-rows')) {
    list.innerHTML = '<div class="cam-rows"></div>';
    rows = list.firstElementChild;
  }
  var wanted = new Set(cams.map(function (c) { return String(c.id); }));
  var kept = new Map();
  Array.prototype.slice.call(rows.children).forEach(function (row) {
    var id = row.getAttribute('data-id');
    // Rows of cameras that went away go first, so the others keep their places.
    if (wanted.has(id) && !kept.has(id)) kept.set(id, row);
    else row.remove();
  });
  // Cameras that share an address (channels of one recorder) are told apart by their stream.
  var byAddress = {};
  cams.forEach(function (c) {
    if (!c.url) byAddress[c.ip + ':' + c.port] = (byAddress[c.ip + ':' + c.port] || 0) + 1;
  });
  var shared = {};
  Object.keys(byAddress).forEach(function (k) { if (byAddress[k] > 1) shared[k] = true; });
  cams.forEach(function (c, i) {
    var row = kept.get(String(c.id)) || newRow(String(c.id));
    kept.set(String(c.id), row);
    drawRow(row, c, entryOf(ov, c), shared);
    // Moved only when out of place: moving a row would take the focus off its switch.
    if (rows.children[i] !== row) rows.insertBefore(row, rows.children[i] || null);
  });
}

// A row's fixed parts; drawRow fills in everything that comes from the camera.
function newRow(id) {
  var tpl = document.createElement('template');
  tpl.innerHTML = '<div class="cam-row" data-id="' + esc(id) + '">' +
    '<span class="cam-row__icon">' + icon('i-camera') + '</span>' +
    '<div class="cam-row__text"><div class="cam-row__name"></div><div class="cam-row__meta"></div>' +
    '<div class="cam-row__problem" hidden></div></div>' +
    '<span class="mv-badge"></span>' +
    '<label class="mv-switch"><input type="checkbox" role="switch" data-action="toggle" data-id="' + esc(id) + '">' +
    '<span class="mv-switch__track"></span></label>' +
    '<button class="mv-icon-btn mv-icon-btn--danger" type="button" data-action="remove" data-id="' + esc(id) + '">' +
    icon('i-trash') + '</button>' +
    '</div>';
  return tpl.content.firstChild;
}

function drawRow(row, c, e, sharedAddress) {
  var b = badgeFor(c, e);
  var where = c.url ? 'Transmisión de prueba' : c.ip + ':' + c.port;
  var stream = c.url || !sharedAddress[c.ip + ':' + c.port] ? '' : streamLabel(c.path);
  var meta = (c.brand || 'Cámara') + ' · ' + where + (stream ? ' · ' + stream : '') + ' · ' + rubroLabel(c.rubro);
  var log = e && Array.isArray(e.log) ? e.log : [];
  setAttr(row, 'class', 'cam-row' + (c.enabled ? '' : ' is-off'));
  setText(row.querySelector('.cam-row__name'), String(c.name));
  setText(row.querySelector('.cam-row__meta'), meta);
  var problem = row.querySelector('.cam-row__problem');
  var why = c.enabled ? problemOf(e) : '';
  setText(problem, why);
  if (problem.hidden !== !why) problem.hidden = !why;
  var badge = row.querySelector('.mv-badge');
  setAttr(badge, 'class', 'mv-badge mv-badge--' + b.kind);
  setText(badge, b.text);
  setAttr(row.querySelector('.mv-switch'), 'title', (c.enabled ? 'Apagar' : 'Prender') + ' ' + c.name);
  var input = row.querySelector('[data-action="toggle"]');
  setAttr(input, 'aria-label', 'Contar con ' + c.name);
  // While the owner's change is on its way the switch shows the owner's choice.
  if (!input.hasAttribute('data-pending') && input.checked !== !!c.enabled) input.checked = !!c.enabled;
  var remove = row.querySelector('[data-action="remove"]');
  setAttr(remove, 'data-name', String(c.name));
  setAttr(remove, 'title', 'Quitar ' + c.name);
  setAttr(remove, 'aria-label', 'Quitar ' + c.name);

  var fold = row.querySelector('.cam-row__log');
  if (!log.length) {
    if (fold) fold.remove();
    return;
  }
  if (!fold) {
    fold = document.createElement('details');
    fold.className = 'mv-fold cam-row__log';
    fold.innerHTML = '<summary>Detalle técnico</summary><div class="log-box" tabindex="0"></div>';
    row.appendChild(fold);
  }
  setHtml(fold.querySelector('.log-box'), log.map(esc).join('<br>'));
}

function onCameraToggle(input) {
  var id = input.getAttribute('data-id');
  var enabled = input.checked;
  input.setAttribute('data-pending', '');
  report('set_camera_enabled', { id: id, enabled: enabled })
    .then(function () { input.removeAttribute('data-pending'); }, function () {
      input.removeAttribute('data-pending');
      input.checked = !enabled;
    })
    .then(refresh);
}

function onCameraRemove(btn) {
  var id = btn.getAttribute('data-id');
  var name = btn.getAttribute('data-name') || '';
  ask({
    title: name ? '¿Quitar "' + name + '"?' : '¿Quitar la cámara?',
    text: 'Deja de contar esa cámara. Las métricas que ya se guardaron quedan.',
    ok: 'Quitar',
    danger: true
  }).then(function (yes) {
    if (!yes) return;
    report('delete_camera', { id: id }).catch(ignore).then(refresh);
  });
}

// The list is drawn afresh the next time, for whichever store signs in.
export function forgetHome() {
  clearNotices();
  emptyShown = null;
  $('camera-list').innerHTML = '';
  $('panel-log').hidden = true;
  $('panel-log').open = false;
  $('panel-log-box').innerHTML = '';
  drawn = new WeakMap();
}

export function wireHome() {
  overview.subscribe(function (ov) {
    if (view.get() === 'home') drawHome(ov);
  });
  var list = $('camera-list');
  list.addEventListener('change', function (ev) {
    var t = ev.target;
    if (t && t.getAttribute('data-action') === 'toggle') onCameraToggle(t);
  });
  list.addEventListener('click', function (ev) {
    var btn = ev.target.closest('[data-action="remove"]');
    if (btn) onCameraRemove(btn);
  });
  $('fig-panel').addEventListener('click', function (ev) {
    if (ev.target.closest('[data-action="panel-detail"]')) showPanelDetail();
  });
}
