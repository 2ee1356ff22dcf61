// The frame around the signed-in screens: the side bar with the store, the
// update strip, the panel button, and the drawer on small screens.
import { $, esc, setText } from './dom.js';
import { rubroLabel } from './common.js';
import { report } from './calls.js';
import { busy } from './busy.js';
import { toast } from './toasts.js';
import { GATE_VIEWS, overview, view } from './store.js';

var updating = false;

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
export function openDashboard() {
  var restore = busy($('open-dashboard'), 'Abriendo el panel…');
  return report('open_dashboard').then(restore, restore);
}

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
export function showUpdateProgress(p) {
  if (!updating || !p || !(p.total > 0)) return;
  var pct = Math.min(100, Math.floor((p.received * 100) / p.total));
  $('update-install').innerHTML = '<span class="mv-spinner" aria-hidden="true"></span>' + esc('Instalando… ' + pct + ' %');
}

// --- drawer (small screens) -------------------------------------------------

function openDrawer() {
  $('frame').classList.add('is-drawer-open');
  $('backdrop').hidden = false;
  $('menu-open').setAttribute('aria-expanded', 'true');
  var current = document.querySelector('.mv-nav__item.is-current') || document.querySelector('.mv-nav__item');
  if (current) current.focus();
}

export function closeDrawer() {
  var frame = $('frame');
  if (!frame.classList.contains('is-drawer-open')) return;
  frame.classList.remove('is-drawer-open');
  $('backdrop').hidden = true;
  $('menu-open').setAttribute('aria-expanded', 'false');
}

export function wireFrame() {
  // The update strip shows over every view; the side bar whenever it is there.
  overview.subscribe(function (ov) {
    drawUpdate(ov);
    if (!GATE_VIEWS[view.get()]) drawFrame(ov);
  });
  $('open-dashboard').addEventListener('click', openDashboard);
  $('update-install').addEventListener('click', installUpdate);
  $('menu-open').addEventListener('click', openDrawer);
  $('menu-close').addEventListener('click', closeDrawer);
  $('backdrop').addEventListener('click', closeDrawer);
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape') closeDrawer();
  });
}
