// In the Qt window's own script world (after Qt's qwebchannel.js): talks to the
// window over the web channel and to the page's window.mv (qt_port_transport.js)
// over a private message port. Each connection to a transport (a new one comes
// whenever the window attaches the channel again) has a random key of its own;
// it says hello with it, sends it with every call and takes only replies that
// carry it. Calls still out on a connection that was replaced get no reply: the
// page is told so and rejects them.
var pipe = new MessageChannel(), page = pipe.port1;
var bridge = null, transport = null, key = '', queue = [], inflight = {};
function newKey() {
  var b = new Uint8Array(16);
  crypto.getRandomValues(b);
  return Array.prototype.map.call(b, function (x) { return (x + 256).toString(16).slice(1); }).join('');
}
function forward(c) {
  inflight[c[0]] = true;
  bridge.invoke(key, c[0], c[1], c[2]);
}
page.onmessage = function (e) {
  var c = e.data && e.data.call;
  if (!Array.isArray(c) || c.length !== 3 || typeof c[0] !== 'number') return;
  c = [c[0], String(c[1]), String(c[2])];
  if (bridge) forward(c); else queue.push(c);
};
function connect(t) {
  transport = t;
  bridge = null;
  var lost = Object.keys(inflight).map(Number);
  inflight = {};
  if (lost.length) page.postMessage({ lost: lost });
  var mine = key = newKey();
  new QWebChannel(t, function (channel) {
    if (transport !== t) return;
    var b = channel.objects.mvBridge;
    b.reply.connect(function (k, id, ok, payload) {
      if (k !== mine || !inflight[id]) return;
      delete inflight[id];
      page.postMessage({ reply: [id, ok, payload] });
    });
    b.event.connect(function (name, payload) {
      if (transport === t) page.postMessage({ event: [name, payload] });
    });
    b.hello(mine);
    bridge = b;
    var q = queue; queue = [];
    q.forEach(forward);
  });
}
(function watch() {
  var t = window.qt && window.qt.webChannelTransport;
  if (!t) bridge = null;  // detached: calls wait for the next connection
  else if (t !== transport) connect(t);
  setTimeout(watch, bridge ? 500 : 20);
})();
window.postMessage({ mvBridgePort: true }, '*', [pipe.port2]);
