// Shows the view the store has on show: the gate cards (sign-in, first-run
// setup) without the side bar, or the frame with Cámaras, Celular and the
// wizard. Screens are chosen with the store's switchView.
import { $, setText } from './dom.js';
import { GATE_VIEWS, view, switchView } from './store.js';
import { closeDrawer } from './frame.js';

const TITLES = { home: 'Cámaras', phone: 'Ver desde el celular', wizard: 'Agregar cámara' };

// The side bar's sliding marker (mv/tabs.js), when that script is there.
var tab = null;

function show(next) {
  var gate = !!GATE_VIEWS[next];
  $('gate').hidden = !gate;
  $('frame').hidden = gate;
  var screens = document.querySelectorAll('[data-view]');
  for (var i = 0; i < screens.length; i++) screens[i].hidden = screens[i].getAttribute('data-view') !== next;
  if (gate) {
    document.title = 'MV Cuentra';
    focusFirstField($('view-' + next));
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
}

// A gate card opens with the cursor in its first empty field (the password
// when the e-mail is already there), so the owner can type at once.
function focusFirstField(card) {
  if (!card || card.contains(document.activeElement)) return;
  var fields = card.querySelectorAll('input:not([type="checkbox"]):not([type="hidden"])');
  var pick = null;
  for (var i = 0; i < fields.length && !pick; i++) {
    if (!fields[i].value && fields[i].offsetParent !== null) pick = fields[i];
  }
  pick = pick || fields[0];
  if (pick) pick.focus({ preventScroll: true });
}

export function wireViews() {
  view.subscribe(show);
  $('nav').addEventListener('click', function (ev) {
    var item = ev.target.closest('[data-nav]');
    if (item) switchView(item.getAttribute('data-nav'));
  });
}

export function attachTabs() {
  if (window.MVTabs) tab = window.MVTabs.attach($('side'));
}
