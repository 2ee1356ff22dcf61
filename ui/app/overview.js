// The overview: one command answers everything the screens draw. It is asked
// again every few seconds while Cámaras or Celular is shown, after each change,
// on every change of view, and when the core announces an update; each answer
// is published in the store, where the screens pick it up.
import { page } from './state.js';
import { call } from './calls.js';
import { overview, view } from './store.js';

const REFRESH_MS = 3000;

var refreshing = false;

export function refresh() {
  var started = page.epoch;
  refreshing = true;
  return call('overview').then(function (ov) {
    refreshing = false;
    if (started !== page.epoch || !ov || typeof ov !== 'object') return;
    overview.publish(ov);
  }, function () {
    // Left as it is; the next refresh tries again.
    refreshing = false;
  });
}

// The page's own tests shorten the period by setting window.MVRefreshMs
// before the modules load, so they need not wait out real periods; the app
// never sets it.
export function refreshPeriod(w) {
  var ms = w && w.MVRefreshMs;
  return typeof ms === 'number' && ms > 0 && ms <= REFRESH_MS ? ms : REFRESH_MS;
}

// A screen put on show is drawn from a fresh answer.
export function wireOverview() {
  view.subscribe(function () { refresh(); });
}

export function startPolling() {
  setInterval(function () {
    var v = view.get();
    if ((v === 'home' || v === 'phone') && !refreshing) refresh();
  }, refreshPeriod(window));
}
