// The Windows window's transport for page_bridge.js: WebView2's web messages
// (window.chrome.webview.postMessage one way, its `message` events the other).
// Inert in any other document than the app's own top one (the panel, a frame);
// the window writes its pages' origin into the check before it injects this.
if (window.top !== window || location.origin !== '__APP_ORIGIN__') return;
var webview = window.chrome && window.chrome.webview;
if (!webview) return;
function openTransport(bridge) {
  // This document's own mark: answers meant for an earlier page are not its.
  var doc = Date.now().toString(36) + '.' + Math.random().toString(36).slice(2);
  webview.addEventListener('message', function (e) {
    var m = e.data;
    if (!m || typeof m !== 'object') return;
    if (m.t === 'reply') {
      if (m.doc === doc) bridge.reply(m.id, m.ok, m.payload);
    } else if (m.t === 'event') {
      bridge.event(m.name, m.payload);
    }
  });
  bridge.connected(function (c) {
    webview.postMessage({ t: 'invoke', doc: doc, id: c[0], name: c[1], args: c[2] });
  });
}
