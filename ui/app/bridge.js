// Finding the bridge: the shell may inject window.mv after the page's
// scripts have started. The page uses window.mv if it is already there;
// otherwise it waits up to 300 ms, taking the bridge as soon as a "mv-ready"
// event reaches window or a 25 ms poll finds window.mv. Resolves null when
// neither happens: the page is open outside the app.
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
