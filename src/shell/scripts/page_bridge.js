// window.mv for the client pages: invoke(name, args) -> Promise, and
// listen(event, callback) -> a function that stops listening. One script for
// both desktops; what carries the calls is the transport script put before this
// one, which defines
//   openTransport(bridge)   and hands it, in time, to bridge.connected(send);
//                           then it reports bridge.reply(id, ok, payloadJson),
//                           bridge.event(name, payloadJson) and bridge.lost(ids).
// A call is [id, name, argsJson]. Calls made before the transport is connected
// wait for it, so the page may call at once. Answers and events carry JSON text:
// a rejection's value is what the app sent (its Spanish message).
if (window.mv) return;
var LOST = 'Se cortó la comunicación con MV Cuentra. Probá de nuevo.';
var pending = {}, queue = [], listeners = {}, nextId = 1, send = null;
function settle(id, ok, value) {
  var p = pending[id];
  if (!p) return;
  delete pending[id];
  if (ok) p.resolve(value); else p.reject(value);
}
openTransport({
  connected: function (post) {
    send = post;
    var q = queue; queue = [];
    q.forEach(post);
  },
  reply: function (id, ok, payload) {
    if (pending[id]) settle(id, ok, JSON.parse(payload));
  },
  event: function (name, payload) {
    var value = JSON.parse(payload);
    (listeners[name] || []).slice().forEach(function (cb) {
      try { cb({ event: name, payload: value }); } catch (err) { console.error(err); }
    });
  },
  // Calls still out on a connection that was replaced get no answer.
  lost: function (ids) {
    ids.forEach(function (id) { settle(id, false, LOST); });
  }
});
window.mv = Object.freeze({
  invoke: function (name, args) {
    return new Promise(function (resolve, reject) {
      var c = [nextId++, String(name), JSON.stringify(args === undefined ? {} : args)];
      pending[c[0]] = { resolve: resolve, reject: reject };
      if (send) send(c); else queue.push(c);
    });
  },
  listen: function (event, callback) {
    (listeners[event] = listeners[event] || []).push(callback);
    return function () {
      listeners[event] = (listeners[event] || []).filter(function (c) { return c !== callback; });
    };
  }
});
window.dispatchEvent(new Event('mv-ready'));
