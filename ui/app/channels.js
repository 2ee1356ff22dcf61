// A recorder's channels in one go, on the wizard's last step: after a warning
// (many wrong passwords can lock a recorder), the core looks for the other
// channels with the same user and password; each shows a still, and the
// ticked ones are saved together as "<name> 1", "<name> 2"…
import { page } from './state.js';
import { $, esc, setText } from './dom.js';
import { call, report, ignore, plainPart } from './calls.js';
import { busy } from './busy.js';
import { toast } from './toasts.js';
import { ask } from './dialog.js';
import { view, switchView } from './store.js';

const STILLS_AT_ONCE = 2;

var ch = {
  choice: null, // { device, probe } of the step it was offered for
  found: [], // [{ channel, path }]
  ticket: 0
};

function credentials() {
  return { user: $('probe-user').value.trim(), pass: $('probe-pass').value };
}

// Called whenever the last step is entered: offered only for a device that
// answered (never for a test stream), fresh every time.
export function resetChannels(choice) {
  ch.ticket++;
  ch.choice = choice && choice.device && choice.probe && choice.probe.path ? choice : null;
  ch.found = [];
  $('channels').hidden = !ch.choice;
  $('channels-btn').hidden = false;
  $('channels-msg').textContent = '';
  $('channels-msg').className = 'mv-msg';
  $('channels-grid').innerHTML = '';
  $('channels-bar').hidden = true;
}

function tileHtml(c, i) {
  return '<label class="channel-tile is-on" data-tile="' + i + '">' +
    '<span class="channel-tile__still" id="channel-still-' + i + '">Pidiendo imagen…</span>' +
    '<span class="channel-tile__name"><input type="checkbox" checked data-channel="' + i + '"> Canal ' + esc(c.channel) + '</span>' +
    '</label>';
}

function loadStills(ticket) {
  var d = ch.choice.device;
  var cred = credentials();
  var next = 0;
  function one() {
    if (ticket !== ch.ticket || next >= ch.found.length) return Promise.resolve();
    var i = next++;
    var args = { ip: d.ip, port: d.port, path: ch.found[i].path, user: cred.user, pass: cred.pass, url: null };
    return call('preview', args).then(function (dataUrl) {
      if (ticket !== ch.ticket) return;
      var box = $('channel-still-' + i);
      if (box && typeof dataUrl === 'string' && dataUrl.indexOf('data:image/') === 0) {
        box.innerHTML = '<img alt="Canal ' + esc(ch.found[i].channel) + '" src="' + esc(dataUrl) + '">';
      } else if (box) box.textContent = 'Sin imagen';
    }, function () {
      var box = $('channel-still-' + i);
      if (ticket === ch.ticket && box) box.textContent = 'Sin imagen';
    }).then(one);
  }
  var runs = [];
  for (var k = 0; k < STILLS_AT_ONCE; k++) runs.push(one());
  return Promise.all(runs);
}

function chosen() {
  var out = [];
  var boxes = $('channels-grid').querySelectorAll('input[data-channel]');
  for (var i = 0; i < boxes.length; i++) if (boxes[i].checked) out.push(ch.found[Number(boxes[i].getAttribute('data-channel'))]);
  return out;
}

function drawSaveButton() {
  var n = chosen().length;
  var btn = $('channels-save');
  btn.disabled = n === 0;
  setText(btn, n === 1 ? 'Guardar 1 canal' : 'Guardar ' + n + ' canales');
}

function onSearch() {
  if (!ch.choice) return;
  ask({
    title: '¿Buscamos sus canales?',
    text: 'Vamos a probar los canales de la grabadora con este usuario y clave. Muchas claves equivocadas pueden bloquear una grabadora: si rechaza la clave tres veces, paramos.',
    ok: 'Buscar canales',
    icon: 'i-router'
  }).then(function (yes) {
    if (!yes) return;
    var ticket = ++ch.ticket;
    var d = ch.choice.device;
    var p = ch.choice.probe;
    var cred = credentials();
    var restore = busy($('channels-btn'), 'Buscando canales…');
    var msg = $('channels-msg');
    msg.className = 'mv-msg';
    msg.textContent = 'Probando los canales de a poco, para no cargar la grabadora…';
    report('probe_channels', {
      ip: d.ip, port: d.port, user: cred.user, pass: cred.pass, path: p.path,
      channel: Math.min(64, Math.max(1, parseInt($('probe-channel').value, 10) || 1)), brand: p.brand || null
    }).then(function (res) {
      restore();
      if (ticket !== ch.ticket) return;
      ch.found = Array.isArray(res.channels) ? res.channels : [];
      msg.textContent = String(res.message || '');
      msg.className = 'mv-msg ' + (ch.found.length && !res.refused ? 'mv-msg--ok' : 'mv-msg--bad');
      if (!ch.found.length) return;
      $('channels-btn').hidden = true;
      $('channels-grid').innerHTML = ch.found.map(tileHtml).join('');
      $('channels-bar').hidden = false;
      drawSaveButton();
      loadStills(ticket);
    }, function () {
      restore();
      if (ticket === ch.ticket) msg.textContent = '';
    });
  });
}

function onSave() {
  var list = chosen();
  if (!list.length || !ch.choice) return;
  var name = $('cam-name').value.trim();
  if (!name) {
    toast('Ponele un nombre, por ejemplo "Grabadora".', true);
    $('cam-name').focus();
    return;
  }
  var d = ch.choice.device;
  var p = ch.choice.probe;
  var cred = credentials();
  var base = {
    name: name, ip: d.ip, port: d.port, user: cred.user, pass: cred.pass,
    brand: p.brand || d.hint || null, rubro: $('cam-rubro').value
  };
  var restore = busy($('channels-save'), 'Guardando…');
  var started = page.epoch;
  report('save_channels', { base: base, channels: list.map(function (c) { return { channel: c.channel, path: c.path }; }) })
    .then(function (res) {
      restore();
      if (started !== page.epoch) return;
      var saved = Array.isArray(res.saved) ? res.saved.length : 0;
      var already = Array.isArray(res.already) ? res.already : [];
      var text = saved === 1 ? 'Guardamos 1 cámara de la grabadora.' : 'Guardamos ' + saved + ' cámaras de la grabadora.';
      if (already.length) text += ' Ya estaban: ' + already.join(', ') + '.';
      toast(text);
      $('probe-pass').value = '';
      ch.ticket++;
      if (view.get() === 'wizard') switchView('home');
    }, function () { restore(); })
    .catch(ignore);
}

export function wireChannels() {
  $('channels-btn').addEventListener('click', onSearch);
  $('channels-save').addEventListener('click', onSave);
  $('channels-grid').addEventListener('change', function (ev) {
    var box = ev.target.closest('input[data-channel]');
    if (!box) return;
    var tile = box.closest('.channel-tile');
    if (tile) tile.classList.toggle('is-on', box.checked);
    drawSaveButton();
  });
}
