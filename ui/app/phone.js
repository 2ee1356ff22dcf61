// Celular: reaching the panel from a phone, on the store's Wi-Fi (QR code and
// address) and from outside through the remote access, turned on with a code.
import { $, esc, setText } from './dom.js';
import { ACCESS_PREFIX, MISSING_PART_LINE, WIFI } from './common.js';
import { call, report, ignore, plainPart } from './calls.js';
import { busy } from './busy.js';
import { ask } from './dialog.js';
import { toast } from './toasts.js';
import { refresh } from './overview.js';
import { overview, view } from './store.js';

var qrShown = { lan: null, remote: null };

function drawQr(key, box, svg) {
  var markup = typeof svg === 'string' && svg ? svg : null;
  if (qrShown[key] === markup && box.childNodes.length) return;
  qrShown[key] = markup;
  if (markup) {
    box.classList.remove('is-empty');
    box.innerHTML = markup; // the core's own QR rendering: inserted as is
    box.setAttribute('role', 'img');
  } else {
    box.classList.add('is-empty');
    box.textContent = 'Sin código';
    box.removeAttribute('role');
  }
}

export function drawAddress(btn, url) {
  if (url) {
    setText(btn, url);
    btn.setAttribute('data-url', url);
    btn.hidden = false;
  } else {
    btn.textContent = '';
    btn.removeAttribute('data-url');
    btn.hidden = true;
  }
}

// The steps that let a phone in: they depend on the system this PC runs
// (the overview says which); the page as written holds the Windows ones.
var windowsHelp = null;

function drawHelp(ov, lanUrl) {
  var box = $('phone-help-text');
  if (windowsHelp === null) windowsHelp = box.innerHTML;
  var html = windowsHelp;
  if (ov.platform === 'linux') {
    var m = /:(\d+)$/.exec(lanUrl);
    html = 'Fijate que el celular esté en el mismo ' + WIFI + ' (no con datos). Si esta PC tiene un cortafuegos (firewall) ' +
      'prendido, tiene que dejar entrar las conexiones de la red del local ' +
      (m ? 'al puerto <b>' + esc(m[1]) + '</b>.' : 'al panel de MV Cuentra.');
  }
  if (box.innerHTML !== html) box.innerHTML = html;
}

function drawPhone(ov) {
  var lanUrl = ov.lan_url || '';
  drawHelp(ov, lanUrl);
  // Said only when the core knows the firewall turns phones away (Windows,
  // an installed app); null says nothing.
  $('phone-firewall').hidden = !(lanUrl && ov.firewall === 'blocked');
  drawQr('lan', $('lan-qr'), lanUrl ? ov.lan_qr : null);
  setText($('lan-line'), lanUrl
    ? 'Con el celular conectado al ' + WIFI + ' del local, escaneá el código o entrá a:'
    : 'Esta PC no está conectada a una red.');
  drawAddress($('lan-url'), lanUrl);

  var remote = ov.remote || {};
  var tunnel = (ov.status || {})['svc:tunnel'];
  var down = !!remote.enabled && !!tunnel && !tunnel.running;
  // The tunnel's program is not there: the network is not to blame.
  var missing = down && tunnel.waiting === 'part_missing';
  var badge = $('remote-badge');
  if (!remote.enabled) {
    badge.className = 'mv-badge mv-badge--plain';
    setText(badge, 'Apagado');
  } else if (missing) {
    badge.className = 'mv-badge mv-badge--alert';
    setText(badge, 'Falta una parte');
  } else if (down) {
    badge.className = 'mv-badge mv-badge--warn';
    setText(badge, 'Sin conexión');
  } else {
    badge.className = 'mv-badge mv-badge--ok';
    setText(badge, 'Activo');
  }
  var qrBox = $('remote-qr');
  if (remote.enabled) {
    drawQr('remote', qrBox, ov.remote_qr);
    $('remote-qr-stage').hidden = false;
    drawAddress($('remote-url'), remote.public_url || '');
  } else {
    $('remote-qr-stage').hidden = true;
    qrBox.innerHTML = '';
    qrShown.remote = null;
    drawAddress($('remote-url'), '');
  }
  var line;
  if (!remote.enabled) line = 'Pegá el código de acceso que te dio MV Cuentra.';
  else if (missing) line = MISSING_PART_LINE;
  else if (down) line = 'El túnel no está conectado. Revisá la conexión a internet.';
  else if (remote.video) line = 'Métricas y cámaras en vivo, con tu email y clave.';
  else line = 'Métricas con tu email y clave. Las cámaras se ven sólo en el local.';
  setText($('remote-line'), line);
  $('remote-form').hidden = !!remote.enabled;
  $('remote-actions').hidden = !remote.enabled;
  $('remote-video-off').hidden = !remote.video;
}

function onRemoteSubmit(ev) {
  ev.preventDefault();
  var form = $('remote-form');
  var video = $('remote-video').checked;
  var code = $('remote-code').value.trim();
  var go = video
    ? ask({
      title: 'También las cámaras en vivo',
      text: 'Las cámaras se van a poder ver desde afuera del local con tu email y clave. ¿Seguro?',
      ok: 'Activar',
      icon: 'i-globe'
    })
    : Promise.resolve(true);
  go.then(function (yes) {
    if (!yes) return;
    var restore = busy($('remote-submit'), 'Activar');
    call('set_remote', { form: { enabled: true, video: video, code: code || null } }).then(function () {
      restore();
      form.reset();
      toast('Listo: en unos segundos entrás desde cualquier lugar.');
      refresh();
    }, function (text) {
      restore();
      toast(plainPart(text), true);
    });
  });
}

// Turning off goes through the same command as turning on; the token stays
// stored, so it can be turned on again without a new code.
function remoteChange(opts) {
  return ask({ title: opts.title, text: opts.text, ok: opts.ok, danger: true, icon: 'i-globe' }).then(function (yes) {
    if (!yes) return;
    var btn = $(opts.button);
    var restore = busy(btn, 'Apagando…');
    return report('set_remote', { form: opts.form }).then(function () {
      restore();
      toast(opts.done);
      refresh();
    }, restore);
  });
}

function onRemoteVideoOff() {
  remoteChange({
    button: 'remote-video-off',
    title: '¿Apagar las cámaras en vivo desde afuera?',
    text: 'Desde afuera se van a seguir viendo las métricas, pero no las cámaras.',
    ok: 'Apagar las cámaras',
    form: { enabled: true, video: false, code: null },
    done: 'Listo: desde afuera ya no se ven las cámaras.'
  });
}

function onRemoteOff() {
  remoteChange({
    button: 'remote-off',
    title: '¿Apagar el acceso desde afuera?',
    text: 'Desde afuera no se va a poder entrar al panel ni ver las cámaras. Lo podés volver a activar sin un código nuevo.',
    ok: 'Apagar',
    form: { enabled: false, video: false, code: null },
    done: 'Listo: el acceso desde afuera quedó apagado.'
  });
}

export function onOpenLink(btn) {
  var url = btn.getAttribute('data-url') || '';
  if (url) report('open_link', { url: url }).catch(ignore);
}

// The codes are drawn afresh the next time, for whichever store signs in.
export function forgetPhone() {
  qrShown.lan = null;
  qrShown.remote = null;
}

export function wirePhone() {
  overview.subscribe(function (ov) {
    if (view.get() === 'phone') drawPhone(ov);
  });
  $('remote-code').placeholder = 'Código de acceso (' + ACCESS_PREFIX + '…)';
  $('remote-video-off').addEventListener('click', onRemoteVideoOff);
  $('remote-off').addEventListener('click', onRemoteOff);
  $('remote-form').addEventListener('submit', onRemoteSubmit);
}
