// Finding the bridge: the shell may inject window.mv after the page's
// scripts have started. The page uses window.mv if it is already there;
// otherwise it waits up to 300 ms, taking the bridge as soon as a "mv-ready"
// event reaches window or a 25 ms poll finds window.mv. Resolves null when
// neither happens: the page is open outside the app, or the app's window has
// no bridge for it (yet; see watchForBridge).
const BRIDGE_WAIT_MS = 300;

export function findBridge() {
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

// A bridge that comes after findBridge gave up (the app's window on a slow PC):
// handed to `found` once, whenever it turns up.
export function watchForBridge(found) {
  var done = false;
  function check() {
    if (done || !(window.mv && typeof window.mv.invoke === 'function')) return;
    done = true;
    clearInterval(poll);
    window.removeEventListener('mv-ready', check);
    found(window.mv);
  }
  var poll = setInterval(check, 250);
  window.addEventListener('mv-ready', check);
}

// Sample data is for pages opened outside the app only: from a file, or from
// a development server on this machine. The app's own addresses (mv://app/,
// its https virtual host) and any other never get it.
export function outsideTheApp(location) {
  if (location.protocol === 'file:') return true;
  if (location.protocol !== 'http:') return false;
  return ['127.0.0.1', 'localhost', '[::1]'].indexOf(location.hostname) >= 0;
}

// The sample back end lives beside ui/ in the source tree (ui-dev/), which no
// bundle carries. Resolves window.MVSample, or null when it is not there.
export function loadSample() {
  return new Promise(function (resolve) {
    if (window.MVSample) {
      resolve(window.MVSample);
      return;
    }
    var s = document.createElement('script');
    s.src = '../ui-dev/sample.js';
    s.onload = function () { resolve(window.MVSample || null); };
    s.onerror = function () { resolve(null); };
    document.head.appendChild(s);
  });
}
