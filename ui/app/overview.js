// The overview: one command answers everything the screens draw. It is asked
// again every few seconds while Cámaras or Celular is shown, after each change,
// and when the core announces an update.
import { page } from './state.js';
import { call } from './calls.js';
import { switchView, GATE_VIEWS } from './views.js';
import { drawFrame, drawUpdate } from './frame.js';
import { drawHome } from './home.js';
import { drawPhone } from './phone.js';

const REFRESH_MS = 3000;

var refreshing = false;

export function refresh() {
  var started = page.epoch;
  refreshing = true;
  return call('overview').then(function (ov) {
    refreshing = false;
    if (started !== page.epoch || !ov || typeof ov !== 'object') return;
    apply(ov);
  }, function () {
    // Left as it is; the next refresh tries again.
    refreshing = false;
  });
}

function apply(ov) {
  page.last = ov;
  drawUpdate(ov);
  var forced = ov.locked ? 'login' : ov.local == null ? 'setup' : null;
  if (forced) {
    if (forced !== page.view) switchView(forced);
    return;
  }
  if (page.view == null || GATE_VIEWS[page.view]) {
    switchView('home');
    return;
  }
  drawFrame(ov);
  if (page.view === 'home') drawHome(ov);
  else if (page.view === 'phone') drawPhone(ov);
}

export function startPolling() {
  setInterval(function () {
    if ((page.view === 'home' || page.view === 'phone') && !refreshing) refresh();
  }, REFRESH_MS);
}
