/*
  MV Cuentra client pages.

  Talking to the core: only through window.mv.invoke(name, args), a promise
  that resolves with the command's JSON answer or rejects with the Spanish
  text to show, and window.mv.listen(event, callback) ("update-available").

  Finding the bridge: the shell may inject window.mv after this script has
  started. At start-up the page uses window.mv if it is already there;
  otherwise it waits up to 300 ms, taking the bridge as soon as a "mv-ready"
  event reaches window or a 25 ms poll finds window.mv. Only when neither
  happens does it fall back to the built-in sample back end (sample.js), so
  the screens can be reviewed in an ordinary browser. Inside the app the
  sample back end is never used.

  Everything put into markup goes through esc(); the only markup inserted as
  it comes is the QR code SVG that the core renders itself.
*/
(function () {
  'use strict';

  // --- fixed values ---------------------------------------------------------

  // The access-code prefix the installer prints; the core checks the same one.
  var ACCESS_PREFIX = 'MV1.';
  var REFRESH_MS = 3000;
  var TOAST_MS = 2800;
  var TOAST_ERROR_MS = 6000;
  var BRIDGE_WAIT_MS = 300;
  var DEFAULT_PORT = 554;
  var DEFAULT_RUBRO = 'tienda';
  var WIFI = 'Wi\u2011Fi';
  var RESTAURANT_STREAM = 'Restaurante de prueba';
  var RUBROS = [
    { value: 'tienda', label: 'Tienda', option: 'Tienda / local comercial' },
    { value: 'restaurante', label: 'Restaurante', option: 'Restaurante / bar' },
    { value: 'gimnasio', label: 'Gimnasio', option: 'Gimnasio' }
  ];
  var TITLES = { home: 'Cámaras', phone: 'Ver desde el celular', wizard: 'Agregar cámara' };
  var GATE_VIEWS = { login: true, setup: true };
  var STEP_NAMES = { 1: 'Buscar', 2: 'Conectar', 3: 'Confirmar' };
  var MANUAL_IP = /^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$/;

  // --- page state -----------------------------------------------------------

  var backend = null;
  var view = null; // "login" | "setup" | "home" | "phone" | "wizard"
  var last = null; // last overview answer
  var cameraMarkup = null; // the camera list as last drawn
  var qrShown = { lan: null, remote: null };
  // Bumped at sign-out: answers that were on their way are dropped, so nothing
  // from the signed-out store is drawn again.
  var epoch = 0;
  var refreshing = false;
  var tab = null;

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

  // --- small helpers --------------------------------------------------------

  function $(id) {
    return document.getElementById(id);
  }

  function esc(value) {
    return String(value == null ? '' : value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function icon(name, cls) {
    return '<svg class="mv-icon' + (cls ? ' ' + cls : '') + '" aria-hidden="true"><use href="#' + name + '"></use></svg>';
  }

  function errorText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }

  function rubroLabel(value) {
    for (var i = 0; i < RUBROS.length; i++) if (RUBROS[i].value === value) return RUBROS[i].label;
    return value == null ? '' : String(value);
  }

  function storeRubro() {
    return last && last.local && last.local.rubro ? last.local.rubro : DEFAULT_RUBRO;
  }

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  // A message set inside a sentence of ours, e.g. between parentheses: its own
  // closing full stop goes, so the sentence never ends in "." + ")." (an
  // ellipsis stays).
  function clause(text) {
    var t = String(text == null ? '' : text).trim();
    return /[^.]\.$/.test(t) ? t.slice(0, -1) : t;
  }

  // A plain call: the caller deals with the failure text.
  function call(name, args) {
    return Promise.resolve()
      .then(function () { return backend.invoke(name, args || {}); })
      .catch(function (err) { throw errorText(err); });
  }

  // A reporting call: the failure is shown as an error toast, then passed on.
  function report(name, args) {
    return call(name, args).catch(function (text) {
      toast(text, true);
      throw text;
    });
  }

  function ignore() {}

  // --- form checks --------------------------------------------------------------

  // The browser's own check messages speak the browser's language ("Completa
  // este campo", or English): the forms are checked here and each field gets
  // its message in the page's words, under the field. A field may name its
  // own texts in data-missing / data-short / data-type.
  var CHECK_TEXTS = {
    missing: 'Completá este campo.',
    box: 'Tildá esta casilla para seguir.',
    email: 'Escribí un email completo, por ejemplo nombre@ejemplo.com.',
    short: function (n) { return 'Tiene que tener al menos ' + n + ' caracteres.'; },
    long: function (n) { return 'Puede tener hasta ' + n + ' caracteres.'; },
    number: 'Escribí un número.',
    range: function (min, max) { return 'Tiene que ser un número del ' + min + ' al ' + max + '.'; }
  };

  function checkText(el) {
    var v = el.validity;
    var d = el.dataset;
    if (v.valueMissing) return d.missing || (el.type === 'checkbox' ? CHECK_TEXTS.box : CHECK_TEXTS.missing);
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

  function clearChecks(form) {
    var els = form.querySelectorAll('[aria-invalid]');
    for (var i = 0; i < els.length; i++) markField(els[i], '');
  }

  // True when every field passes; otherwise each failing field shows why and
  // the first one takes the focus.
  function checkForm(form) {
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
  function recheck(ev) {
    var el = ev.target;
    if (!el || !el.hasAttribute || !el.hasAttribute('aria-invalid')) return;
    el.setCustomValidity('');
    markField(el, checkText(el));
  }

  // --- toasts ---------------------------------------------------------------

  // kind: true or 'error' for failures, 'warn' for something done with a
  // problem the owner should know about, else a plain confirmation.
  function toast(text, kind) {
    var error = kind === true || kind === 'error';
    var warn = kind === 'warn';
    var box = $('toasts');
    var el = document.createElement('div');
    el.className = 'mv-toast' + (error ? ' mv-toast--error' : warn ? ' mv-toast--warn' : '');
    el.setAttribute('role', error || warn ? 'alert' : 'status');
    el.innerHTML = icon(error || warn ? 'i-alert' : 'i-check') + '<span>' + esc(text) + '</span>';
    box.appendChild(el);
    setTimeout(function () {
      el.classList.add('is-leaving');
      setTimeout(function () { el.remove(); }, 200);
    }, error || warn ? TOAST_ERROR_MS : TOAST_MS);
    return el;
  }

  // --- busy buttons ---------------------------------------------------------

  // The idle look of each busy button, kept once even when a second busy
  // period starts before the first one ended (a wizard call abandoned by
  // "Volver" and a new one on the same button); only the latest period's
  // restore puts it back.
  var idle = new WeakMap();

  function busy(btn, text) {
    var rest = idle.get(btn);
    if (!rest) {
      rest = { html: btn.innerHTML, disabled: btn.disabled, period: 0 };
      idle.set(btn, rest);
    }
    var period = ++rest.period;
    btn.disabled = true;
    btn.setAttribute('aria-busy', 'true');
    btn.innerHTML = '<span class="mv-spinner" aria-hidden="true"></span>' + esc(text);
    return function restore() {
      if (idle.get(btn) !== rest || rest.period !== period) return;
      idle.delete(btn);
      btn.innerHTML = rest.html;
      btn.disabled = rest.disabled;
      btn.removeAttribute('aria-busy');
    };
  }

  // --- dialog ---------------------------------------------------------------

  function ask(opts) {
    var dlg = $('dialog');
    $('dialog-title').textContent = opts.title;
    $('dialog-text').textContent = opts.text;
    var ok = $('dialog-ok');
    ok.textContent = opts.ok;
    ok.className = 'mv-btn ' + (opts.danger ? 'mv-btn--danger' : 'mv-btn--primary');
    var ic = $('dialog-icon');
    ic.className = 'mv-dialog__icon' + (opts.danger ? '' : ' mv-dialog__icon--info');
    ic.innerHTML = icon(opts.icon || 'i-trash', 'mv-icon--lg');
    return new Promise(function (resolve) {
      function done() {
        dlg.removeEventListener('close', done);
        resolve(dlg.returnValue === 'ok');
      }
      dlg.returnValue = '';
      dlg.addEventListener('close', done);
      dlg.showModal();
      $('dialog-cancel').focus();
    });
  }

  // --- views ----------------------------------------------------------------

  function isInside(v) {
    return v === 'home' || v === 'phone' || v === 'wizard';
  }

  function switchView(next) {
    if (view === 'wizard' && next !== 'wizard') newTicket();
    view = next;
    var gate = !!GATE_VIEWS[next];
    $('gate').hidden = !gate;
    $('frame').hidden = gate;
    var screens = document.querySelectorAll('[data-view]');
    for (var i = 0; i < screens.length; i++) screens[i].hidden = screens[i].getAttribute('data-view') !== next;
    if (gate) {
      document.title = 'MV Cuentra';
    } else {
      var current = next === 'wizard' ? 'home' : next;
      var items = document.querySelectorAll('[data-nav]');
      for (var j = 0; j < items.length; j++) {
        var on = items[j].getAttribute('data-nav') === current;
        items[j].classList.toggle('is-current', on);
        if (on) items[j].setAttribute('aria-current', 'page');
        else items[j].removeAttribute('aria-current');
      }
      setText($('page-title'), TITLES[next]);
      setText($('crumb-title'), TITLES[next]);
      document.title = TITLES[next] + ' · MV Cuentra';
      $('add-camera').hidden = next !== 'home';
      closeDrawer();
      if (tab) tab.measure();
      $('main').scrollTop = 0;
      window.scrollTo(0, 0);
    }
    return refresh();
  }

  function refresh() {
    var started = epoch;
    refreshing = true;
    return call('overview').then(function (ov) {
      refreshing = false;
      if (started !== epoch || !ov || typeof ov !== 'object') return;
      apply(ov);
    }, function () {
      // Left as it is; the next refresh tries again.
      refreshing = false;
    });
  }

  function apply(ov) {
    last = ov;
    drawUpdate(ov);
    var forced = ov.locked ? 'login' : ov.local == null ? 'setup' : null;
    if (forced) {
      if (forced !== view) switchView(forced);
      return;
    }
    if (view == null || GATE_VIEWS[view]) {
      switchView('home');
      return;
    }
    drawFrame(ov);
    if (view === 'home') drawHome(ov);
    else if (view === 'phone') drawPhone(ov);
  }

  // --- frame ----------------------------------------------------------------

  function drawFrame(ov) {
    var local = ov.local || {};
    var name = local.name || '';
    var first = Array.from(name)[0];
    setText($('store-avatar'), first ? first.toUpperCase() : '?');
    setText($('store-name'), name);
    setText($('store-rubro'), rubroLabel(local.rubro));
    setText($('crumb-store'), name);
    setText($('version-line'), ov.version ? 'Versión ' + ov.version : '');
    var n = (ov.cameras || []).length;
    setText($('nav-count'), n ? String(n) : '');
  }

  function drawUpdate(ov) {
    var up = ov.update;
    var strip = $('update-strip');
    if (!up) {
      // The pending update is taken out when installing starts; the strip
      // stays to show the download until the application restarts.
      if (!updating) strip.hidden = true;
      return;
    }
    setText($('update-version'), '(' + (up.version || '') + ')');
    setText($('update-notes'), up.notes ? '· ' + up.notes : '');
    strip.hidden = false;
  }

  // Opening the panel waits for it to answer, up to about 30 seconds.
  function openDashboard() {
    var restore = busy($('open-dashboard'), 'Abriendo el panel…');
    return report('open_dashboard').then(restore, restore);
  }
  var updating = false;

  function installUpdate() {
    var btn = $('update-install');
    var restore = busy(btn, 'Instalando…');
    updating = true;
    toast('Se va a cerrar y volver a abrir sola. La cuenta sigue al reabrir.');
    report('install_update').catch(function () {
      updating = false;
      restore();
    });
  }

  // "update-progress": {received, total} bytes of the installer download.
  function showUpdateProgress(p) {
    if (!updating || !p || !(p.total > 0)) return;
    var pct = Math.min(100, Math.floor((p.received * 100) / p.total));
    $('update-install').innerHTML = '<span class="mv-spinner" aria-hidden="true"></span>' + esc('Instalando… ' + pct + ' %');
  }

  // --- drawer (small screens) -----------------------------------------------

  function openDrawer() {
    $('frame').classList.add('is-drawer-open');
    $('backdrop').hidden = false;
    $('menu-open').setAttribute('aria-expanded', 'true');
    var current = document.querySelector('.mv-nav__item.is-current') || document.querySelector('.mv-nav__item');
    if (current) current.focus();
  }

  function closeDrawer() {
    var frame = $('frame');
    if (!frame.classList.contains('is-drawer-open')) return;
    frame.classList.remove('is-drawer-open');
    $('backdrop').hidden = true;
    $('menu-open').setAttribute('aria-expanded', 'false');
  }

  // --- Cámaras --------------------------------------------------------------

  function entryOf(ov, cam) {
    var st = ov.status || {};
    var e = st['cam:' + cam.id];
    return e && typeof e === 'object' ? e : null;
  }

  function badgeFor(cam, entry) {
    if (!cam.enabled) return { kind: 'plain', text: 'Apagada' };
    if (!entry) return { kind: 'warn', text: 'Iniciando' };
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

  function drawHome(ov) {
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
        counting++;
        if (e.needs_zones) zones++;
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
    if (failing > 0) alertText = 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.';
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

  // --- Celular ----------------------------------------------------------------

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

  function drawAddress(btn, url) {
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

  function drawPhone(ov) {
    var lanUrl = ov.lan_url || '';
    drawQr('lan', $('lan-qr'), lanUrl ? ov.lan_qr : null);
    setText($('lan-line'), lanUrl
      ? 'Con el celular conectado al ' + WIFI + ' del local, escaneá el código o entrá a:'
      : 'Esta PC no está conectada a una red.');
    drawAddress($('lan-url'), lanUrl);

    var remote = ov.remote || {};
    var tunnel = (ov.status || {})['svc:tunnel'];
    var down = !!remote.enabled && !!tunnel && !tunnel.running;
    var badge = $('remote-badge');
    if (!remote.enabled) {
      badge.className = 'mv-badge mv-badge--plain';
      setText(badge, 'Apagado');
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
        toast(text, true);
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

  function onOpenLink(btn) {
    var url = btn.getAttribute('data-url') || '';
    if (url) report('open_link', { url: url }).catch(ignore);
  }

  // --- sign-in, sign-out, setup -----------------------------------------------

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
      msg.textContent = text;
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
    epoch++;
    last = null;
    cameraMarkup = null;
    qrShown.lan = null;
    qrShown.remote = null;
    ['camera-list', 'lan-qr', 'remote-qr', 'scan-results', 'test-stream-list'].forEach(function (id) {
      $(id).innerHTML = '';
    });
    ['lan-url', 'remote-url'].forEach(function (id) { drawAddress($(id), ''); });
    ['store-name', 'store-rubro', 'store-avatar', 'crumb-store', 'nav-count', 'connect-title', 'scan-msg',
      'probe-msg', 'save-msg', 'lan-line', 'remote-line', 'remote-badge', 'alert-text', 'fotos-line',
      'dialog-title', 'dialog-text', 'update-version', 'update-notes', 'version-line',
      'fig-counting-value', 'fig-counting-detail', 'fig-panel-value', 'fig-panel-detail',
      'fig-remote-value', 'fig-remote-detail'].forEach(function (id) { $(id).textContent = ''; });
    $('alert-strip').hidden = true;
    $('fotos-line').hidden = true;
    $('update-strip').hidden = true;
    $('test-streams').hidden = true;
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
    var toasts = $('toasts');
    while (toasts.firstChild) toasts.removeChild(toasts.firstChild);
  }

  function onSetup(ev) {
    ev.preventDefault();
    var form = $('setup-form');
    var msg = $('setup-msg');
    if (!checkForm(form)) return;
    var f = form.elements;
    if (f.password.value !== f.repeat.value) {
      msg.textContent = 'Las claves no coinciden.';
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
      msg.textContent = text;
    });
  }

  // --- wizard -------------------------------------------------------------------

  function forgetWizard() {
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
      return ticket === wiz.ticket && view === 'wizard';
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

  function openWizard() {
    switchView('wizard');
    setStep(1);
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
    msg.textContent = 'Revisando la red del local. Puede tardar unos 20 segundos.';
    var restore = busy(btn, 'Buscando…');
    var current = wizCall(function () {
      restore();
      msg.textContent = '';
    });
    var started = epoch;
    report('scan_network').then(function (list) {
      if (!current() || started !== epoch) return;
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
    var channel = parseInt($('probe-channel').value, 10);
    if (isNaN(channel)) channel = 1;
    var path = $('probe-path').value.trim();
    var restore = busy($('probe-btn'), 'Probando…');
    var current = wizCall(function () {
      restore();
      msg.textContent = '';
      msg.className = 'mv-msg';
    });
    var started = epoch;
    report('probe_camera', {
      ip: d.ip,
      port: d.port,
      hint: d.hint,
      channel: channel,
      path: path || null,
      user: $('probe-user').value.trim(),
      pass: $('probe-pass').value
    }).then(function (res) {
      if (!current() || started !== epoch || wiz.device !== d) return;
      restore();
      res = res || {};
      msg.textContent = res.message == null ? '' : String(res.message);
      msg.className = 'mv-msg ' + (res.ok ? 'mv-msg--ok' : 'mv-msg--bad');
      if (res.ok) {
        wiz.probe = res;
        enterConfirm();
      }
    }, function () {
      if (!current()) return;
      restore();
      msg.textContent = '';
      msg.className = 'mv-msg';
    });
  }

  function clearPreview() {
    var img = $('preview-img');
    img.hidden = true;
    img.removeAttribute('src');
    $('preview-msg').textContent = '';
    $('preview').className = 'preview';
  }

  function previewFailed(text) {
    var box = $('preview');
    box.classList.remove('is-loading');
    box.classList.add('is-failed');
    $('preview-msg').textContent = 'No llegó la imagen (' + clause(text) + '). Igual podés guardarla y revisarla después.';
  }

  function enterConfirm() {
    setStep(3);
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
    ((last && last.cameras) || []).forEach(function (c) { if (c) before[c.id] = true; });
    var restore = busy($('save-btn'), 'Guardando…');
    var back = $('wiz-back');
    back.disabled = true;
    wiz.saving = true;
    var current = wizCall(restore);
    var started = epoch;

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
      if (started !== epoch) return;
      toast(saved);
      done();
    }, function (text) {
      if (started !== epoch) {
        finish();
        return;
      }
      storedDespiteFailure(before, want).then(function (cam) {
        finish();
        if (started !== epoch) return;
        if (!cam) {
          // Nothing was stored: the step stays for another try.
          toast(text, true);
          return;
        }
        toast('"' + name + '" quedó guardada y ya cuenta, pero hubo un problema: ' + clause(text) + '.', 'warn');
        done();
      });
    });
  }

  // --- wiring -------------------------------------------------------------------

  function fillRubros() {
    var opts = RUBROS.map(function (r) {
      return '<option value="' + esc(r.value) + '">' + esc(r.option) + '</option>';
    }).join('');
    var sels = document.querySelectorAll('.rubro-select');
    for (var i = 0; i < sels.length; i++) sels[i].innerHTML = opts;
  }

  function wire() {
    fillRubros();
    var codeField = document.querySelector('#setup-form [name="access_code"]');
    codeField.placeholder = ACCESS_PREFIX + '…';
    $('remote-code').placeholder = 'Código de acceso (' + ACCESS_PREFIX + '…)';

    $('login-form').addEventListener('submit', onLogin);
    $('setup-form').addEventListener('submit', onSetup);
    $('logout').addEventListener('click', onLogout);
    $('open-dashboard').addEventListener('click', openDashboard);
    ['login-form', 'setup-form'].forEach(function (id) {
      $(id).addEventListener('input', recheck);
      $(id).addEventListener('change', recheck);
    });
    $('remote-video-off').addEventListener('click', onRemoteVideoOff);
    $('remote-off').addEventListener('click', onRemoteOff);
    $('update-install').addEventListener('click', installUpdate);
    $('menu-open').addEventListener('click', openDrawer);
    $('menu-close').addEventListener('click', closeDrawer);
    $('backdrop').addEventListener('click', closeDrawer);
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape') closeDrawer();
    });

    $('nav').addEventListener('click', function (ev) {
      var item = ev.target.closest('[data-nav]');
      if (item) switchView(item.getAttribute('data-nav'));
    });

    document.addEventListener('click', function (ev) {
      var add = ev.target.closest('[data-action="add-camera"]');
      if (add) {
        openWizard();
        return;
      }
      var link = ev.target.closest('[data-action="open-link"]');
      if (link) onOpenLink(link);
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

    $('remote-form').addEventListener('submit', onRemoteSubmit);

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

    if (window.MVTabs) tab = window.MVTabs.attach($('side'));
    if (window.MVGrain) {
      window.MVGrain.mount($('gate-grain'), { intensity: 1 });
      window.MVGrain.mount($('main-grain'), { intensity: 0.85 });
    }
  }

  function findBridge() {
    return new Promise(function (resolve) {
      function ready() {
        return window.mv && typeof window.mv.invoke === 'function' ? window.mv : null;
      }
      if (ready()) {
        resolve(ready());
        return;
      }
      var finished = false;
      var poll = 0;
      var timer = 0;
      function finish(bridge) {
        if (finished) return;
        finished = true;
        clearInterval(poll);
        clearTimeout(timer);
        window.removeEventListener('mv-ready', check);
        resolve(bridge);
      }
      function check() {
        if (ready()) finish(ready());
      }
      window.addEventListener('mv-ready', check);
      poll = setInterval(check, 25);
      timer = setTimeout(function () { finish(ready()); }, BRIDGE_WAIT_MS);
    });
  }

  function showSampleTag() {
    var tag = document.createElement('div');
    tag.className = 'sample-tag';
    tag.textContent = 'Datos de muestra';
    tag.title = 'Página abierta fuera de la aplicación. Clave de muestra: ' + window.MVSample.password;
    document.body.appendChild(tag);
  }

  function start() {
    wire();
    findBridge().then(function (bridge) {
      if (bridge) {
        backend = bridge;
        document.documentElement.setAttribute('data-mode', 'app');
      } else {
        backend = window.MVSample.create(window.location.search, { accessPrefix: ACCESS_PREFIX });
        window.MVSample.active = backend; // lets a reviewer's console inspect the sample calls
        document.documentElement.setAttribute('data-mode', 'sample');
        showSampleTag();
      }
      if (typeof backend.listen === 'function') {
        try {
          backend.listen('update-available', function () { refresh(); });
          backend.listen('update-progress', function (e) { showUpdateProgress(e && e.payload); });
        } catch (e) {
          // no events: the periodic refresh still picks the update up
        }
      }
      call('resume_session').catch(ignore).then(refresh);
      setInterval(function () {
        if ((view === 'home' || view === 'phone') && !refreshing) refresh();
      }, REFRESH_MS);
    });
  }

  // The escaping rule is shared with the panel's scripts.
  window.MVClient = { esc: esc };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
