// The page's side of the Qt window's bridge (page_bridge.js's transport): the
// relay in the bridge's own script world (qt_channel_relay.js) hands this world
// a private message port, and the calls, answers and events go over it.
function openTransport(bridge) {
  var port = null;
  function take(e) {
    if (port || e.source !== window || !e.data || e.data.mvBridgePort !== true || !e.ports || e.ports.length !== 1) return;
    port = e.ports[0];
    window.removeEventListener('message', take);
    port.onmessage = function (m) {
      var d = m.data || {};
      if (d.reply) bridge.reply(d.reply[0], d.reply[1], d.reply[2]);
      else if (d.event) bridge.event(d.event[0], d.event[1]);
      else if (d.lost) bridge.lost(d.lost);
    };
    bridge.connected(function (c) { port.postMessage({ call: c }); });
  }
  window.addEventListener('message', take);
}
