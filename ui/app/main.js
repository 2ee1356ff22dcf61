/*
  MV Cuentra client pages: the entry module, loaded by index.html after the
  design system's scripts, the test streams and the sample back end.

  Talking to the core: only through window.mv.invoke(name, args) (calls.js)
  and window.mv.listen(event, callback) ("update-available",
  "update-progress"). A page opened from a file or a local development
  server has no bridge (bridge.js): the sample back end of ui-dev/, which no
  bundle carries, answers there, so the screens can be reviewed in an
  ordinary browser. Anywhere else a missing bridge is the app's window
  failing to reach the app: a plain screen says what to do, and the page
  starts as soon as the bridge turns up after all.
*/
import { page } from './state.js';
import { $, esc } from './dom.js';
import { ACCESS_PREFIX, fillRubros } from './common.js';
import { call, ignore } from './calls.js';
import { findBridge, watchForBridge, outsideTheApp, loadSample } from './bridge.js';
import { refresh, startPolling, wireOverview } from './overview.js';
import { view, switchView } from './store.js';
import { wireViews, attachTabs } from './views.js';
import { wireFrame, showUpdateProgress } from './frame.js';
import { wireGate } from './gate.js';
import { wireHome } from './home.js';
import { wireSupport } from './support.js';
import { wireChannels } from './channels.js';
import { wireNotices } from './notices.js';
import { wirePhone, onOpenLink } from './phone.js';
import { wireWizard, openWizard } from './wizard.js';

function wire() {
  wireOverview();
  fillRubros();
  wireGate();
  wireFrame();
  wirePhone();
  wireViews();

  // Buttons that appear in more than one screen or in drawn markup.
  document.addEventListener('click', function (ev) {
    var add = ev.target.closest('[data-action="add-camera"]');
    if (add) {
      openWizard();
      return;
    }
    var link = ev.target.closest('[data-action="open-link"]');
    if (link) onOpenLink(link);
  });

  wireHome();
  wireSupport();
  wireChannels();
  wireNotices();
  wireWizard();

  attachTabs();
  if (window.MVGrain) {
    window.MVGrain.mount($('gate-grain'), { intensity: 1 });
    window.MVGrain.mount($('main-grain'), { intensity: 0.85 });
  }
}

function showSampleTag() {
  var tag = document.createElement('div');
  tag.className = 'sample-tag';
  tag.textContent = 'Datos de muestra';
  tag.title = 'Página abierta fuera de la aplicación. Clave de muestra: ' + window.MVSample.password;
  document.body.appendChild(tag);
}

// Inside the app without a bridge: say so and what to do, and carry on the
// moment it arrives.
function showNoBridge() {
  document.documentElement.setAttribute('data-mode', 'no-bridge');
  $('no-bridge').hidden = false;
  $('no-bridge-retry').addEventListener('click', function () { window.location.reload(); });
  watchForBridge(function (bridge) {
    $('no-bridge').hidden = true;
    useBridge(bridge);
  });
}

function useBridge(bridge) {
  page.backend = bridge;
  document.documentElement.setAttribute('data-mode', 'app');
  run();
}

function start() {
  wire();
  findBridge().then(function (bridge) {
    if (bridge) return useBridge(bridge);
    if (!outsideTheApp(window.location)) return showNoBridge();
    return loadSample().then(function (sample) {
      if (!sample) return showNoBridge();
      page.backend = sample.create(window.location.search, { accessPrefix: ACCESS_PREFIX });
      sample.active = page.backend; // lets a reviewer's console inspect the sample calls
      document.documentElement.setAttribute('data-mode', 'sample');
      showSampleTag();
      run();
    });
  });
}

function run() {
  var backend = page.backend;
  if (typeof backend.listen === 'function') {
    try {
      backend.listen('update-available', function () { refresh(); });
      backend.listen('update-progress', function (e) { showUpdateProgress(e && e.payload); });
      // A click on a message beside the tray icon: the cameras screen.
      backend.listen('show-cameras', function () {
        var v = view.get();
        if (v && v !== 'login' && v !== 'setup' && v !== 'home') switchView('home');
        else refresh();
      });
    } catch (e) {
      // no events: the periodic refresh still picks the update up
    }
  }
  call('resume_session').catch(ignore).then(refresh);
  startPolling();
}

// The escaping rule is shared with the panel's scripts.
window.MVClient = { esc: esc };

// Module scripts run once the document is parsed.
start();
