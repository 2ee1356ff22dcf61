// The page side of the app's command bridge, from the very files the windows
// embed (src/shell/scripts), over a fake of each platform's transport written
// from its documented interface: Qt's qt.webChannelTransport speaking the web
// channel's protocol to Qt's own qwebchannel.js, and WebView2's
// window.chrome.webview (postMessage, `message` events). Calls, answers,
// errors and events go through window.mv as the client pages use it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './helpers.mjs';
import { REPO } from './helpers.mjs';

const SCRIPTS = path.join(REPO, 'src', 'shell', 'scripts');
const APP_ORIGIN = 'https://app.mv-cuentra.invalid';
const LOST = 'Se cortó la comunicación con MV Cuentra. Probá de nuevo.';

// As cmake/embed_page_script.cmake joins them: the files in one function scope.
function script(files, replacing = {}) {
  let text = '(function () {\n' + files.map((f) => fs.readFileSync(path.join(SCRIPTS, f), 'utf8') + '\n').join('') + '})();\n';
  for (const [mark, value] of Object.entries(replacing)) text = text.split(mark).join(value);
  return text;
}

// What each window injects, in its order. The Qt window's scripts first check
// for its own mv://app/ document, which no test server can be: that check is
// left out here but for the case that shows it.
// A tree built without the Qt shell (MV_BUILD_SHELL=OFF) has no Qt to take it
// from: there only the WebView2 cases run.
const QT_DUMP = process.env.MV_QWEBCHANNEL_DUMP;
const NO_QT = !QT_DUMP && 'no Qt WebChannel in this build (MV_QWEBCHANNEL_DUMP is not set)';
const QT_LIB = QT_DUMP ? execFileSync(QT_DUMP, { encoding: 'utf8' }) : '';
const qtRelay = (guard = []) => QT_LIB + '\n' + script([...guard, 'qt_channel_relay.js']);
const qtPage = (guard = []) => script([...guard, 'qt_port_transport.js', 'page_bridge.js']);
const webview2Page = () => script(['webview2_transport.js', 'page_bridge.js'], { __APP_ORIGIN__: APP_ORIGIN });

// Qt's side of the web channel as a window attaches it: each attachment is a new
// qt.webChannelTransport ({send(text), onmessage}) that answers the init with the
// window's mvBridge object (slots hello and invoke, signals reply and event) and
// carries method calls and signals as the channel's JSON messages. The test
// drives it through window.__qt.
function fakeQtChannel() {
  const SIGNAL = 1, INIT = 3, IDLE = 4, INVOKE = 6, CONNECT = 7, RESPONSE = 10;
  const methods = [['hello', 5], ['hello(QString)', 5], ['invoke', 6], ['invoke(QString,int,QString,QString)', 6]];
  const signals = [['reply', 3], ['reply(QString,int,bool,QString)', 3], ['event', 4], ['event(QString,QString)', 4]];
  const qt = {
    hellos: [],      // [transport number, key]
    calls: [],       // [transport number, key, call, name, args]
    problems: [],
    transports: [],
    attach() {
      const n = this.transports.length;
      const t = {
        listening: new Set(),
        send(text) {
          let m;
          try { m = JSON.parse(text); } catch (e) { qt.problems.push('not JSON: ' + text); return; }
          if (m.type === INIT) {
            deliver(t, { type: RESPONSE, id: m.id, data: { mvBridge: { methods, signals, properties: [], enums: {} } } });
          } else if (m.type === CONNECT && m.object === 'mvBridge') {
            t.listening.add(m.signal);
          } else if (m.type === INVOKE && m.object === 'mvBridge') {
            // By name (the host picks the overload) or, for a full signature, by number.
            const method = typeof m.method === 'string' ? m.method : { 5: 'hello', 6: 'invoke' }[m.method];
            if (method === 'hello') qt.hellos.push([n, ...m.args]);
            else if (method === 'invoke') qt.calls.push([n, ...m.args]);
            else qt.problems.push('unknown method ' + m.method);
            deliver(t, { type: RESPONSE, id: m.id, data: null });
          } else if (m.type !== IDLE) {
            qt.problems.push('unexpected ' + text);
          }
        }
      };
      this.transports.push(t);
      window.qt = { webChannelTransport: t };
      return n;
    },
    // Detached: no transport, and how often the relay has looked since, so a
    // test can wait until it knows.
    detachedLooks: 0,
    detach() {
      this.detachedLooks = 0;
      window.qt = { get webChannelTransport() { qt.detachedLooks++; return undefined; } };
    },
    emit(n, index, args) {
      const t = this.transports[n];
      if (t.listening.has(index)) deliver(t, { type: SIGNAL, object: 'mvBridge', signal: index, args });
    },
    reply(n, key, call, ok, payload) { this.emit(n, 3, [key, call, ok, payload]); },
    event(n, name, payload) { this.emit(n, 4, [name, payload]); }
  };
  function deliver(t, m) {
    setTimeout(() => { if (t.onmessage) t.onmessage({ data: JSON.stringify(m) }); }, 0);
  }
  window.__qt = qt;
}

// WebView2's window.chrome.webview: postMessage(message) to the host, and the
// host's PostWebMessageAsJson as a `message` event whose data is the parsed JSON.
// The test drives it through window.__webview.
function fakeWebView2() {
  const posted = [];
  class WebView extends EventTarget {
    postMessage(message) { posted.push(JSON.parse(JSON.stringify(message))); }
  }
  const view = new WebView();
  window.chrome = window.chrome || {};
  window.chrome.webview = view;
  window.__webview = {
    posted,
    post(json) { setTimeout(() => view.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })), 0); }
  };
}

// What the page does with window.mv, noted in window.__seen: every settled call
// as [label, 'ok' | 'error', value] and every event as [listener, message].
function pageUse() {
  window.__seen = { settled: [], events: [], ready: 0 };
  window.addEventListener('mv-ready', () => { window.__seen.ready++; });
  // Returns nothing: a test's evaluate would wait for the call otherwise.
  window.__call = (label, name, args) => {
    window.mv.invoke(name, args).then(
      (v) => { window.__seen.settled.push([label, 'ok', v]); },
      (e) => { window.__seen.settled.push([label, 'error', e]); });
  };
}

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

// A blank document at `origin` (with a frame of the same origin when asked),
// with `scripts` injected at document creation in order, as the windows do.
async function open(origin, scripts, { frame = false } = {}) {
  const context = await env.browser.newContext();
  await context.route(origin + '/**', (route) => {
    const url = new URL(route.request().url());
    const body = url.pathname === '/' && frame ? '<!doctype html><iframe src="/frame"></iframe>' : '<!doctype html><title>x</title>';
    return route.fulfill({ status: 200, contentType: 'text/html', body });
  });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (err) => page.problems.push('page error: ' + err.message));
  page.on('console', (msg) => { if (msg.type() === 'error') page.problems.push('console: ' + msg.text()); });
  for (const s of [pageUse, ...scripts]) await page.addInitScript(s);
  await page.goto(origin + '/');
  return { page, close: () => context.close() };
}

const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 5000 });
const seen = (page) => page.evaluate(() => window.__seen);
const qtState = (page) => page.evaluate(() => ({ hellos: window.__qt.hellos, calls: window.__qt.calls, problems: window.__qt.problems }));

test('Qt: calls made at once wait for the channel, go with the hello\'s key, and its answers settle them', { skip: NO_QT }, async () => {
  // The page's first call comes from its document's creation, before the relay's port is there.
  const first = () => window.__call('first', 'resume_session');
  const { page, close } = await open('http://127.0.0.1:9', [fakeQtChannel, { content: qtRelay() }, { content: qtPage() }, first]);
  await page.evaluate(() => {
    window.__call('early', 'overview');
    window.__call('login', 'login', { email: 'a@b.c', clave: 'ñandú "x"' });
  });
  // No transport yet: nothing is lost, nothing is sent.
  await page.waitForTimeout(100);
  assert.deepEqual((await qtState(page)).calls, []);
  await page.evaluate(() => window.__qt.attach());
  await until(page, () => window.__qt.calls.length === 3);
  const { hellos, calls, problems } = await qtState(page);
  assert.equal(hellos.length, 1);
  const key = hellos[0][1];
  assert.match(key, /^[0-9a-f]{32}$/);
  assert.deepEqual(calls, [[0, key, 1, 'resume_session', '{}'], [0, key, 2, 'overview', '{}'],
    [0, key, 3, 'login', '{"email":"a@b.c","clave":"ñandú \\"x\\""}']]);
  assert.deepEqual(problems, []);

  await page.evaluate((k) => {
    window.__qt.reply(0, 'f'.repeat(32), 2, true, '{"forged":true}');  // another connection's key
    window.__qt.reply(0, k, 99, true, '{"stray":true}');                // a call nobody made
    window.__qt.reply(0, k, 3, false, '"Correo o clave incorrectos."');
    window.__qt.reply(0, k, 2, true, '{"locked":false,"cameras":[{"id":"c1"}]}');
    window.__qt.reply(0, k, 2, true, '{"twice":true}');                 // already answered
    window.__qt.reply(0, k, 1, true, 'null');
  }, key);
  await until(page, () => window.__seen.settled.length === 3);
  await page.waitForTimeout(100);
  const s = await seen(page);
  assert.deepEqual(s.settled, [['login', 'error', 'Correo o clave incorrectos.'],
    ['early', 'ok', { locked: false, cameras: [{ id: 'c1' }] }], ['first', 'ok', null]]);
  assert.equal(s.ready, 1, 'mv-ready once');
  // A later call goes at once, with the next number.
  await page.evaluate(() => window.__call('later', 'get_autostart'));
  await until(page, () => window.__qt.calls.length === 4);
  assert.deepEqual((await qtState(page)).calls[3], [0, key, 4, 'get_autostart', '{}']);
  assert.deepEqual(page.problems, []);
  await close();
});

test('Qt: events reach every listener, past one that throws, and not one that stopped listening', { skip: NO_QT }, async () => {
  const { page, close } = await open('http://127.0.0.1:9', [fakeQtChannel, { content: qtRelay() }, { content: qtPage() }]);
  await page.evaluate(() => {
    window.__qt.attach();
    const seenEvent = (who) => (m) => { window.__seen.events.push([who, m]); };
    window.mv.listen('update-available', () => { throw new Error('a listener that fails'); });
    window.mv.listen('update-available', seenEvent('a'));
    window.__stop = window.mv.listen('update-available', seenEvent('b'));
    window.mv.listen('otro', seenEvent('c'));
  });
  await until(page, () => window.__qt.hellos.length === 1);
  // Connected once the hello is out: the channel's signals are subscribed by then.
  await page.waitForTimeout(50);
  await page.evaluate(() => window.__qt.event(0, 'update-available', '{"version":"0.2.0"}'));
  await until(page, () => window.__seen.events.length === 2);
  await page.evaluate(() => { window.__stop(); window.__qt.event(0, 'update-available', 'null'); });
  await until(page, () => window.__seen.events.length === 3);
  await page.waitForTimeout(100);
  assert.deepEqual((await seen(page)).events, [
    ['a', { event: 'update-available', payload: { version: '0.2.0' } }],
    ['b', { event: 'update-available', payload: { version: '0.2.0' } }],
    ['a', { event: 'update-available', payload: null }]
  ]);
  // The failing listener's error is reported, not swallowed, and stops nothing.
  assert.equal(page.problems.length, 2);
  assert.ok(page.problems.every((p) => /a listener that fails/.test(p)), page.problems.join('\n'));
  await close();
});

test('Qt: a channel attached again gets a new key, and the calls still out on the old one fail with the page told why', { skip: NO_QT }, async () => {
  const { page, close } = await open('http://127.0.0.1:9', [fakeQtChannel, { content: qtRelay() }, { content: qtPage() }]);
  await page.evaluate(() => { window.__qt.attach(); window.__call('out', 'scan_network'); });
  await until(page, () => window.__qt.calls.length === 1);
  const first = (await qtState(page)).hellos[0][1];
  // Detached (the view left the document): calls wait for the next connection.
  await page.evaluate(() => { window.__qt.detach(); });
  await until(page, () => window.__qt.detachedLooks > 0);
  await page.evaluate(() => window.__call('waiting', 'overview'));
  await page.waitForTimeout(100);
  assert.equal((await qtState(page)).calls.length, 1, 'nothing goes while detached');
  await page.evaluate(() => window.__qt.attach());
  await until(page, () => window.__qt.calls.length === 2 && window.__seen.settled.length === 1);
  const { hellos, calls } = await qtState(page);
  assert.equal(hellos.length, 2);
  const second = hellos[1][1];
  assert.notEqual(second, first);
  assert.deepEqual(calls[1], [1, second, 2, 'overview', '{}']);
  assert.deepEqual((await seen(page)).settled, [['out', 'error', LOST]]);
  // The old connection's answer, late, reaches nobody; the new one's does.
  await page.evaluate(([a, b]) => {
    window.__qt.reply(0, a, 1, true, '{"late":true}');
    window.__qt.reply(1, a, 2, true, '{"old key":true}');
    window.__qt.reply(1, b, 2, true, '{"fresh":true}');
  }, [first, second]);
  await until(page, () => window.__seen.settled.length === 2);
  await page.waitForTimeout(100);
  assert.deepEqual((await seen(page)).settled, [['out', 'error', LOST], ['waiting', 'ok', { fresh: true }]]);
  // Events come over the live connection only.
  await page.evaluate(() => {
    window.mv.listen('x', (m) => window.__seen.events.push(m.payload));
    window.__qt.event(0, 'x', '"old"');
    window.__qt.event(1, 'x', '"new"');
  });
  await until(page, () => window.__seen.events.length === 1);
  await page.waitForTimeout(100);
  assert.deepEqual((await seen(page)).events, ['new']);
  assert.deepEqual(page.problems, []);
  await close();
});

test('WebView2: calls go as web messages with the document\'s mark; only answers for that mark settle them', async () => {
  const { page, close } = await open(APP_ORIGIN, [fakeWebView2, { content: webview2Page() }]);
  await page.evaluate(() => {
    window.__call('ov', 'overview');
    window.__call('cam', 'save_camera', { cam: { name: 'Caja 1', pass: 'ñ"\\' } });
  });
  const posted = await page.evaluate(() => window.__webview.posted);
  assert.equal(posted.length, 2);
  const doc = posted[0].doc;
  assert.match(doc, /^[0-9a-z]+\.[0-9a-z]+$/);
  assert.deepEqual(posted, [
    { t: 'invoke', doc, id: 1, name: 'overview', args: '{}' },
    { t: 'invoke', doc, id: 2, name: 'save_camera', args: '{"cam":{"name":"Caja 1","pass":"ñ\\"\\\\"}}' }
  ]);
  await page.evaluate((d) => {
    const post = (m) => window.__webview.post(JSON.stringify(m));
    post({ t: 'reply', doc: 'otro.documento', id: 1, ok: true, payload: '{"forged":true}' });
    post({ t: 'reply', doc: d, id: 7, ok: true, payload: '{"stray":true}' });
    post('not an object');
    post({ t: 'reply', doc: d, id: 2, ok: false, payload: '"La cámara no responde."' });
    post({ t: 'reply', doc: d, id: 1, ok: true, payload: '{"locked":true}' });
    post({ t: 'reply', doc: d, id: 1, ok: true, payload: '{"twice":true}' });
  }, doc);
  await until(page, () => window.__seen.settled.length === 2);
  await page.waitForTimeout(100);
  const s = await seen(page);
  assert.deepEqual(s.settled, [['cam', 'error', 'La cámara no responde.'], ['ov', 'ok', { locked: true }]]);
  assert.equal(s.ready, 1, 'mv-ready once');
  // Events, to every listener still listening.
  await page.evaluate(() => {
    window.mv.listen('update-available', () => { throw new Error('a listener that fails'); });
    const stop = window.mv.listen('update-available', (m) => window.__seen.events.push(['b', m]));
    window.mv.listen('update-available', (m) => window.__seen.events.push(['c', m]));
    window.__webview.post(JSON.stringify({ t: 'event', name: 'update-available', payload: '{"version":"0.2.0"}' }));
    setTimeout(() => { stop(); window.__webview.post(JSON.stringify({ t: 'event', name: 'update-available', payload: '1' })); }, 50);
  });
  await until(page, () => window.__seen.events.length === 3);
  await page.waitForTimeout(100);
  assert.deepEqual((await seen(page)).events, [
    ['b', { event: 'update-available', payload: { version: '0.2.0' } }],
    ['c', { event: 'update-available', payload: { version: '0.2.0' } }],
    ['c', { event: 'update-available', payload: 1 }]
  ]);
  assert.ok(page.problems.length === 2 && page.problems.every((p) => /a listener that fails/.test(p)), page.problems.join('\n'));
  // A new document has a mark of its own: what was meant for the last one is not its.
  await page.reload();
  await page.evaluate(() => window.__call('again', 'overview'));
  const doc2 = (await page.evaluate(() => window.__webview.posted))[0].doc;
  assert.notEqual(doc2, doc);
  await page.evaluate(([a, b]) => {
    window.__webview.post(JSON.stringify({ t: 'reply', doc: a, id: 1, ok: true, payload: '"old"' }));
    window.__webview.post(JSON.stringify({ t: 'reply', doc: b, id: 1, ok: true, payload: '"new"' }));
  }, [doc, doc2]);
  await until(page, () => window.__seen.settled.length === 1);
  await page.waitForTimeout(100);
  assert.deepEqual((await seen(page)).settled, [['again', 'ok', 'new']]);
  await close();
});

test('window.mv is frozen, and neither bridge replaces one that is there, nor runs outside the app\'s own top document', async () => {
  const own = () => { window.mv = { invoke: () => Promise.resolve('the page\'s own'), listen() {} }; };
  const cases = [
    { name: 'WebView2 at the app\'s origin', origin: APP_ORIGIN, scripts: [fakeWebView2, { content: webview2Page() }], bridge: true },
    { name: 'Qt', origin: 'http://127.0.0.1:9', scripts: [fakeQtChannel, { content: qtRelay() }, { content: qtPage() }], bridge: true, hellos: 1 },
    { name: 'WebView2 with a window.mv already there', origin: APP_ORIGIN, scripts: [fakeWebView2, own, { content: webview2Page() }], bridge: false, kept: true },
    // The relay, in a world of its own, still connects; the page's world keeps its window.mv.
    { name: 'Qt with a window.mv already there', origin: 'http://127.0.0.1:9', scripts: [fakeQtChannel, own, { content: qtRelay() }, { content: qtPage() }], bridge: false, kept: true, hellos: 1 },
    { name: 'WebView2 at another origin', origin: 'https://panel.mv-cuentra.invalid', scripts: [fakeWebView2, { content: webview2Page() }], bridge: false },
    { name: 'WebView2 without its web messages', origin: APP_ORIGIN, scripts: [{ content: webview2Page() }], bridge: false },
    { name: 'WebView2 in a frame of the app\'s own page', origin: APP_ORIGIN, scripts: [fakeWebView2, { content: webview2Page() }], frame: true, bridge: true },
    { name: 'Qt outside mv://app/', origin: 'http://127.0.0.1:9',
      scripts: [fakeQtChannel, { content: qtRelay(['qt_app_document_only.js']) }, { content: qtPage(['qt_app_document_only.js']) }], bridge: false }
  ];
  for (const c of cases.filter((x) => !(NO_QT && x.scripts[0] === fakeQtChannel))) {
    const { page, close } = await open(c.origin, c.scripts, { frame: c.frame });
    if (c.scripts[0] === fakeQtChannel) await page.evaluate(() => window.__qt.attach());
    if (c.hellos) await until(page, () => window.__qt.hellos.length > 0);
    // Time for what must not happen to show.
    await page.waitForTimeout(150);
    const got = await page.evaluate(() => ({
      bridge: !!window.mv && Object.isFrozen(window.mv),
      ready: window.__seen.ready,
      hellos: window.__qt ? window.__qt.hellos.length : 0
    }));
    assert.deepEqual(got, { bridge: c.bridge, ready: c.bridge ? 1 : 0, hellos: c.hellos || 0 }, c.name);
    if (c.kept) assert.equal(await page.evaluate(() => window.mv.invoke('x')), 'the page\'s own', c.name);
    if (c.bridge) {
      // Frozen: a page's script cannot swap the way its calls go.
      await page.evaluate(() => { try { window.mv.invoke = () => 'swapped'; } catch (e) {} });
      assert.notEqual(await page.evaluate(() => typeof window.mv.invoke('x').then), 'undefined', c.name);
    }
    if (c.frame) {
      const inner = page.frames().find((f) => f !== page.mainFrame());
      await inner.waitForLoadState();
      assert.equal(await inner.evaluate(() => typeof window.mv), 'undefined', c.name + ': the frame has none');
    }
    assert.deepEqual(page.problems, [], c.name);
    await close();
  }
});

test('Qt: the page takes its port from its own window only, never from a frame that offers one first', async () => {
  // No relay here, so the frame's offer is the first; it notes what it hears.
  const frameOffers = () => {
    if (window.top === window) return;
    const pipe = new MessageChannel();
    window.top.__heardByFrame = [];
    pipe.port1.onmessage = (m) => { window.top.__heardByFrame.push(m.data); };
    window.top.postMessage({ mvBridgePort: true }, '*', [pipe.port2]);
  };
  const { page, close } = await open('http://127.0.0.1:9', [frameOffers, { content: qtPage() }], { frame: true });
  await until(page, () => Array.isArray(window.__heardByFrame));
  await page.evaluate(() => window.__call('secret', 'login', { email: 'a@b.c', password: 'x' }));
  await page.waitForTimeout(200);
  assert.deepEqual(await page.evaluate(() => window.__heardByFrame), []);
  assert.deepEqual(page.problems, []);
  await close();
});
