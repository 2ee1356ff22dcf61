// Cámaras: the three figures, the alert strip, the camera list with its
// switches and remove buttons, and the line about setup photos.
import { $, esc, icon, setText } from './dom.js';
import { WIFI, rubroLabel } from './common.js';
import { report, ignore } from './calls.js';
import { ask } from './dialog.js';
import { refresh } from './overview.js';

var cameraMarkup = null; // the camera list as last drawn

function entryOf(ov, cam) {
  var st = ov.status || {};
  var e = st['cam:' + cam.id];
  return e && typeof e === 'object' ? e : null;
}

function badgeFor(cam, entry) {
  if (!cam.enabled) return { kind: 'plain', text: 'Apagada' };
  if (!entry) return { kind: 'warn', text: 'Iniciando' };
  // A process that exists is not yet a camera that counts: only its agent's word
  // that frames arrive is.
  if (entry.running && !entry.counting) return { kind: 'warn', text: 'Conectando…' };
  if (entry.running && entry.needs_zones) return { kind: 'warn', text: 'Faltan las zonas' };
  if (entry.running) return { kind: 'ok', text: 'Contando' };
  var r = Number(entry.restarts) || 0;
  if (r > 0) return { kind: 'alert', text: 'Reconectando · ' + r + ' ' + (r === 1 ? 'intento' : 'intentos') };
  return { kind: 'warn', text: 'Iniciando' };
}

function setFigure(id, tone, valueHtml, detail) {
  var fig = $(id);
  fig.setAttribute('data-tone', tone);
  var v = $(id + '-value');
  if (v.innerHTML !== valueHtml) v.innerHTML = valueHtml;
  setText($(id + '-detail'), detail);
}

export function drawHome(ov) {
  var cams = Array.isArray(ov.cameras) ? ov.cameras : [];
  var status = ov.status || {};
  var on = 0;
  var counting = 0;
  var failing = 0;
  var zones = 0;
  cams.forEach(function (c) {
    if (!c.enabled) return;
    on++;
    var e = entryOf(ov, c);
    if (e && e.running) {
      if (e.counting) {
        counting++;
        if (e.needs_zones) zones++;
      }
    } else if (e && Number(e.restarts) > 0) {
      failing++;
    }
  });

  var countDetail;
  if (!cams.length) countDetail = 'Todavía no hay cámaras';
  else if (failing === 1) countDetail = 'Una no responde';
  else if (failing > 1) countDetail = failing + ' no responden';
  else if (zones === 1) countDetail = 'Una espera' + ' las zonas del instalador';
  else if (zones > 1) countDetail = zones + ' esperan' + ' las zonas del instalador';
  else countDetail = 'Las métricas se guardan por hora en esta PC';
  setFigure('fig-counting', failing > 0 ? 'bad' : 'count',
    cams.length ? esc(counting) + '<small>de ' + esc(on) + '</small>' : '0', countDetail);

  var dash = status['svc:dashboard'];
  var panelUp = !dash || !!dash.running;
  setFigure('fig-panel', panelUp ? 'ok' : 'bad', panelUp ? 'En línea' : 'No arrancó',
    panelUp ? 'En esta PC y en el ' + WIFI + ' del local' : 'Mirá el detalle o llamá a soporte');

  var remote = ov.remote || {};
  var tunnel = status['svc:tunnel'];
  var rTone, rValue;
  if (!remote.enabled) {
    rTone = 'off';
    rValue = 'Apagado';
  } else if (tunnel && !tunnel.running) {
    rTone = 'warn';
    rValue = 'Sin conexión';
  } else {
    rTone = 'ok';
    rValue = 'Activo';
  }
  setFigure('fig-remote', rTone, esc(rValue),
    !remote.enabled ? 'Se activa con un código de MV Cuentra' : remote.video ? 'Métricas y cámaras en vivo' : 'Sólo métricas');

  var alertText = '';
  // A full disk stops cameras and the panel alike: name it, not the recorder.
  if (ov.disk_full === true) alertText = 'El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo.';
  else if (failing > 0) alertText = 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.';
  else if (dash && !dash.running && Number(dash.restarts) > 0) alertText = 'El panel no arrancó. Si sigue así, llamá a soporte.';
  setText($('alert-text'), alertText);
  $('alert-strip').hidden = !alertText;

  var markup = cameraListMarkup(ov, cams);
  if (markup !== cameraMarkup) {
    $('camera-list').innerHTML = markup;
    cameraMarkup = markup;
  }

  var fotos = ov.fotos;
  var line = $('fotos-line');
  if (fotos && fotos.activa === true && fotos.hasta != null) {
    var d = new Date(Number(fotos.hasta) * 1000);
    line.innerHTML = icon('i-clock', 'mv-icon--sm') +
      '<span>' + esc('Fotos de configuración: hasta el ' + d.getDate() + '/' + (d.getMonth() + 1) + '.') + '</span>';
    line.hidden = false;
  } else {
    line.hidden = true;
    line.textContent = '';
  }
}

function cameraListMarkup(ov, cams) {
  if (!cams.length) {
    var name = ov.local && ov.local.name ? ov.local.name : '';
    return '<div class="empty">' +
      '<span class="empty__icon">' + icon('i-camera', 'mv-icon--lg') + '</span>' +
      '<h2 class="empty__title">' + esc('Conectemos las cámaras de ' + name) + '</h2>' +
      '<p class="empty__text">El asistente busca la grabadora o las cámaras en la red del local. Tarda menos de un minuto.</p>' +
      '<button class="mv-btn mv-btn--primary" type="button" data-action="add-camera">' + icon('i-plus') + 'Agregar cámara</button>' +
      '</div>';
  }
  return '<div class="cam-rows">' + cams.map(function (c) {
    var e = entryOf(ov, c);
    var b = badgeFor(c, e);
    var where = c.url ? 'Transmisión de prueba' : c.ip + ':' + c.port;
    var meta = (c.brand || 'Cámara') + ' · ' + where + ' · ' + rubroLabel(c.rubro);
    var log = e && Array.isArray(e.log) ? e.log : [];
    return '<div class="cam-row' + (c.enabled ? '' : ' is-off') + '" data-id="' + esc(c.id) + '">' +
      '<span class="cam-row__icon">' + icon('i-camera') + '</span>' +
      '<div class="cam-row__text"><div class="cam-row__name">' + esc(c.name) + '</div>' +
      '<div class="cam-row__meta">' + esc(meta) + '</div></div>' +
      '<span class="mv-badge mv-badge--' + b.kind + '">' + esc(b.text) + '</span>' +
      '<label class="mv-switch" title="' + esc((c.enabled ? 'Apagar' : 'Prender') + ' ' + c.name) + '">' +
      '<input type="checkbox" role="switch" data-action="toggle" data-id="' + esc(c.id) + '"' +
      ' aria-label="' + esc('Contar con ' + c.name) + '"' + (c.enabled ? ' checked' : '') + '>' +
      '<span class="mv-switch__track"></span></label>' +
      '<button class="mv-icon-btn mv-icon-btn--danger" type="button" data-action="remove" data-id="' + esc(c.id) + '"' +
      ' data-name="' + esc(c.name) + '" title="' + esc('Quitar ' + c.name) + '" aria-label="' + esc('Quitar ' + c.name) + '">' +
      icon('i-trash') + '</button>' +
      (log.length
        ? '<details class="mv-fold cam-row__log"><summary>Detalle técnico</summary>' +
          '<div class="log-box" tabindex="0">' + log.map(esc).join('<br>') + '</div></details>'
        : '') +
      '</div>';
  }).join('') + '</div>';
}

function onCameraToggle(input) {
  var id = input.getAttribute('data-id');
  var enabled = input.checked;
  report('set_camera_enabled', { id: id, enabled: enabled })
    .catch(function () { input.checked = !enabled; })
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
  cameraMarkup = null;
}

export function wireHome() {
  var list = $('camera-list');
  list.addEventListener('change', function (ev) {
    var t = ev.target;
    if (t && t.getAttribute('data-action') === 'toggle') onCameraToggle(t);
  });
  list.addEventListener('click', function (ev) {
    var btn = ev.target.closest('[data-action="remove"]');
    if (btn) onCameraRemove(btn);
  });
}
