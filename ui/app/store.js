// What the screens draw from, with subscribers: the last overview the core
// answered and the view on show. overview.js fetches and publishes; the
// screens subscribe and draw; whoever moves to another screen calls
// switchView. This module imports nothing, so any module may use it without
// tying the page's modules in a circle.

// A value and the functions told when it is published: in the order they
// subscribed, with the new value and the one before, also when the two are
// the same (choosing the screen on show again refreshes it).
function cell(initial) {
  var value = initial;
  var subscribers = [];
  return {
    get: function () { return value; },
    publish: function (next) {
      var before = value;
      value = next;
      subscribers.slice().forEach(function (fn) { fn(next, before); });
    },
    // Answers the function that ends the subscription.
    subscribe: function (fn) {
      subscribers.push(fn);
      return function () {
        var i = subscribers.indexOf(fn);
        if (i >= 0) subscribers.splice(i, 1);
      };
    },
    // Back to the start without telling anyone: sign-out wipes the screens
    // itself, and nothing may be drawn from the store that was signed out of.
    clear: function () { value = initial; }
  };
}

// The cards without the side bar.
export const GATE_VIEWS = { login: true, setup: true };

// "login" | "setup" | "home" | "phone" | "wizard", null before the first answer.
export const view = cell(null);

export function switchView(next) {
  view.publish(next);
}

// The view an overview answer asks for, given the one on show: a locked app
// shows the sign-in card, an app without a store the first-run setup; a
// store signed in leaves the gate for Cámaras and keeps any other view.
export function viewFor(ov, current) {
  if (ov.locked) return 'login';
  if (ov.local == null) return 'setup';
  if (current == null || GATE_VIEWS[current]) return 'home';
  return current;
}

const last = cell(null);

// The last overview answer, null before the first one and after sign-out.
export const overview = {
  get: last.get,
  subscribe: last.subscribe,
  clear: last.clear,
  // The view the answer asks for is put on show first, so every subscriber
  // draws for the screen the owner will see.
  publish: function (ov) {
    var want = viewFor(ov, view.get());
    if (want !== view.get()) switchView(want);
    last.publish(ov);
  }
};
