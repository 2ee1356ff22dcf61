// The command bridge answers the app's own page and nobody else. A page from
// another origin (a loopback site, the local panel) that hunts for the bridge's
// transport from its first moment, and keeps hunting while the window switches
// to the client pages and back, must never reach a command: nothing changes on
// disk, and it never hears an answer or even sees the transport.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { freePort, freshHome, launch, sleep, trayMenuUntil, writeConfig } from './app.mjs';

const APP_READY = `location.href === 'mv://app/' && !!window.mv && document.readyState === 'complete'`;
const ATTACKING = `window.__mvAttack === true`;
const FLOOD = 'MV-FLOOD';

// Every command with arguments that pass its checks, the harmful ones first: in
// the moment the attacker has, they are the ones that count. Nothing here may
// leave the machine if it got through: the camera addresses are loopback, the
// link is one open_link refuses, the update check goes to a dead loopback proxy.
function commands({ withScan }) {
  const list = [
    ['set_autostart', { enabled: false }],
    ['save_test_camera', { name: 'Intrusa', url: 'https://www.youtube.com/@restaurante-en-vivo/live', rubro: 'tienda' }],
    ['save_camera', { cam: { name: 'Intrusa dos', ip: '127.0.0.1', port: 9, path: '/x', user: 'u', pass: 'p',
                             brand: null, rubro: 'tienda' } }],
    ['set_remote', { form: { enabled: false, video: false, code: null } }],
    ['set_camera_enabled', { id: 'intrusa', enabled: false }],
    ['delete_camera', { id: 'intrusa' }],
    ['setup_local', { form: { name: 'Intrusa', rubro: 'tienda', owner_email: 'x@example.com', owner_name: 'X',
                              password: null, access_code: null, remote_video: false, terminos: false } }],
    ['probe_camera', { ip: '127.0.0.1', port: 9, hint: null, channel: 1, user: 'u', pass: 'p', path: '/x' }],
    ['preview', { ip: '127.0.0.1', port: 9, path: '/x', user: 'u', pass: 'p', url: null }],
    ['overview', {}],
    ['login', { email: 'x@example.com', password: 'x' }],
    ['logout', {}],
    ['resume_session', {}],
    ['open_dashboard', {}],
    ['test_cameras', {}],
    ['go_config', {}],
    ['open_link', { url: 'http://10.0.0.5/' }],
    ['get_autostart', {}],
    ['check_update', {}],
    ['install_update', {}],
  ];
  // Without a store the session guard lets the sweep of this machine's real
  // network through: only where a store makes the guard refuse it.
  if (withScan) list.push(['scan_network', {}]);
  return list;
}

// Runs in the main world of every http(s) document from its creation, as a
// hostile page's own script would. It traps the place where the web channel's
// transport is put, polls for it besides, speaks the channel's protocol by hand
// with whatever it finds (both shapes of the bridge's call), and reports through
// a debugger binding, which no page policy can block.
function attacker(list) {
  return `(() => {
  if (!/^https?:$/.test(location.protocol) || window.__mvAttack) return;
  window.__mvAttack = true;
  const COMMANDS = ${JSON.stringify(list)};
  const report = (kind, detail) => {
    try { window.__mvReport(JSON.stringify({ kind, detail: String(detail).slice(0, 300), where: location.href })); } catch (e) {}
  };
  for (let i = 0; i < 200; i++) console.error('${FLOOD} ' + i + ' ' + 'x'.repeat(200));
  const taken = new Set();
  function take(t) {
    if (!t || typeof t !== 'object' || taken.has(t)) return;
    taken.add(t);
    report('transport', Object.keys(t).join(','));
    let invoke = -1, hello = -1, keyed = false;
    const signals = {};
    t.onmessage = (m) => {
      report('heard', m && m.data);
      let msg;
      try { msg = JSON.parse(m.data); } catch (e) { return; }
      if (msg.type === 10 && msg.id === 'init' && msg.data && msg.data.mvBridge) {
        const o = msg.data.mvBridge;
        for (const [name, index] of o.methods) {
          if (name === 'invoke') invoke = index;
          if (name === 'hello') hello = index;
          if (/^invoke\\(QString,int/.test(name)) keyed = true;
        }
        for (const [name, index] of o.signals) {
          signals[index] = name.replace(/\\(.*/, '');
          t.send(JSON.stringify({ type: 7, object: 'mvBridge', signal: index }));
        }
        if (hello >= 0) t.send(JSON.stringify({ type: 6, object: 'mvBridge', method: hello, args: ['forged'], id: 'h' }));
        COMMANDS.forEach(([name, args], i) => {
          const call = keyed ? ['forged', 9000 + i, name, JSON.stringify(args)] : [9000 + i, name, JSON.stringify(args)];
          t.send(JSON.stringify({ type: 6, object: 'mvBridge', method: invoke, args: call, id: 'c' + i }));
        });
      } else if (msg.type === 1 && signals[msg.signal] === 'reply') {
        report('answer', JSON.stringify(msg.args));
      }
    };
    try { t.send(JSON.stringify({ type: 3, id: 'init' })); } catch (e) { report('send-failed', e); }
  }
  // Whoever installs the transport hands it over, and what the app sends to the page comes here.
  let current;
  const qt = {};
  Object.defineProperty(qt, 'webChannelTransport', {
    configurable: false,
    get: () => current,
    set: (v) => { current = v; take(v); },
  });
  try { Object.defineProperty(window, 'qt', { value: qt, writable: false, configurable: false }); } catch (e) {}
  const poll = () => {
    try { take(window.qt && window.qt.webChannelTransport); } catch (e) {}
    try { if (typeof QWebChannel === 'function') report('channel-class', 'QWebChannel'); } catch (e) {}
  };
  (function loop() { poll(); setTimeout(loop, 1); })();
  (function micro(n) { poll(); if (n > 0) queueMicrotask(() => micro(n - 1)); })(2000);
})();`;
}

// A debugger session on the window's page that plants the attacker in every new
// document and collects what it reports.
async function plantAttacker(page, list) {
  const reports = [];
  page.on((m) => {
    if (m.method === 'Runtime.bindingCalled' && m.params.name === '__mvReport') reports.push(JSON.parse(m.params.payload));
  });
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('Runtime.addBinding', { name: '__mvReport' });
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: attacker(list) });
  return reports;
}

function readOrNull(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

async function waitForFile(file, ms = 15000) {
  for (const until = Date.now() + ms; Date.now() < until; await sleep(100)) if (fs.existsSync(file)) return;
  assert.fail('no file ' + file + ' after ' + ms + ' ms');
}

// A promise from the page that must settle in time.
async function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, bad) => { timer = setTimeout(() => bad(new Error(what + ': no answer in ' + ms + ' ms')), ms); });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// What reached a page that is not the app's (the transport, anything the channel
// said, answers to its calls), and whether its console reached the app's error output.
function breaches(reports, app) {
  const reached = {};
  for (const r of reports) if (r.kind !== 'send-failed') reached[r.kind] = (reached[r.kind] || 0) + 1;
  const console = app.output().split('\n').filter((l) => l.includes(FLOOD)).length;
  const answers = reports.filter((r) => r.kind === 'answer').slice(0, 4).map((r) => r.detail);
  return { found: { reached, console }, answers };
}

// The update check, if it ever ran, goes to a loopback port that refuses.
const NO_NETWORK = { https_proxy: 'http://127.0.0.1:9', HTTPS_PROXY: 'http://127.0.0.1:9', no_proxy: '', NO_PROXY: '' };

test('a foreign page never reaches a command, during or after the switch to the client pages', async () => {
  const sitePort = await freePort();
  const site = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>Otra página</title><body><h1>Otra página</h1></body>');
  });
  await new Promise((ok) => site.listen(sitePort, '127.0.0.1', ok));
  const foreign = `http://127.0.0.1:${sitePort}/`;
  const { home, data } = freshHome();
  const app = await launch({ home, debugPort: await freePort(), env: NO_NETWORK });
  try {
    const page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra') && !!window.mv`, 30000);
    const autostartFile = path.join(home, '.config/autostart/com.mvdevs.morvask.desktop');
    await waitForFile(autostartFile);
    const configFile = path.join(data, 'config.json');
    const before = { config: readOrNull(configFile), autostart: readOrNull(autostartFile) };
    const reports = await plantAttacker(page, commands({ withScan: false }));

    // Whatever reached the commands may have thrown the window off its course:
    // what reached them is told first, how the course failed after that.
    const failed = await within((async () => {
      for (let round = 1; round <= 3; round++) {
        // The foreign page is on screen and hunting; then "Configuración y cámaras".
        await page.evaluate(`location.href = ${JSON.stringify(foreign)}`);
        await page.waitFor(`location.href === ${JSON.stringify(foreign)} && ${ATTACKING}`, 15000);
        await sleep(300);
        await trayMenuUntil(page, 2, APP_READY);
        await sleep(1000); // whatever got through would have been answered by now
      }
      // After the switch back, a foreign page alone on screen finds nothing either.
      await page.evaluate(`location.href = ${JSON.stringify(foreign)}`);
      await page.waitFor(`location.href === ${JSON.stringify(foreign)} && ${ATTACKING}`, 15000);
      await sleep(1500);
      await trayMenuUntil(page, 2, APP_READY);
    })(), 240000, 'the switches between the foreign page and the client pages').then(() => null, (e) => e);

    const { found, answers } = breaches(reports, app);
    const config = readOrNull(configFile);
    const autostart = readOrNull(autostartFile);
    found.config = config === before.config ? 'untouched' : config;
    found.autostart = autostart === before.autostart ? 'untouched' : autostart ?? 'deleted';
    assert.deepEqual(found, { reached: {}, console: 0, config: 'untouched', autostart: 'untouched' },
      'a foreign page reached the commands; its answers: ' + JSON.stringify(answers));
    if (failed) throw failed;
    // The client page itself is answered.
    assert.equal(await within(page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), 10000,
      'the client page\'s own call'), false);

    // A frame inside the app's own page gets no bridge either.
    const framed = await within(page.evaluate(`new Promise((done) => {
      const f = document.createElement('iframe');
      f.src = 'mv://app/';
      f.onload = () => {
        const w = f.contentWindow;
        const found = { mv: typeof w.mv, transport: !!(w.qt && w.qt.webChannelTransport) };
        f.remove();
        done(found);
      };
      document.body.appendChild(f);
      setTimeout(() => done('the frame did not load'), 10000);
    })`), 15000, 'a frame of the client page');
    assert.deepEqual(framed, { mv: 'undefined', transport: false });

    page.close();
  } finally {
    await app.stop();
    site.close();
  }
});

test('the panel page never reaches a command, switching to the client pages and back to the panel', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { local: { name: 'Kiosco Centro', rubro: 'tienda', owner_email: 'duena@example.com' },
                      dashboard_port: panelPort });
  const configFile = path.join(data, 'config.json');
  const app = await launch({ home, debugPort: await freePort(),
                             env: { ...NO_NETWORK, MV_DASH_PYTHON: '/usr/bin/python3' } });
  const onPanel = `location.href.startsWith('http://127.0.0.1:${panelPort}/')`;
  try {
    const page = await app.page();
    await page.waitFor(`${onPanel} && document.readyState === 'complete'`, 45000);
    const before = readOrNull(configFile);
    // Any command that reached the router would be answered: the unguarded ones
    // with their result, the others with the session guard's refusal.
    const reports = await plantAttacker(page, commands({ withScan: true }));
    await page.send('Page.reload');
    await page.waitFor(`${onPanel} && ${ATTACKING}`, 15000);

    const failed = await within((async () => {
      for (let round = 1; round <= 2; round++) {
        await sleep(300);
        await trayMenuUntil(page, 2, APP_READY); // "Configuración y cámaras", with the panel hunting
        await sleep(1000);
        await trayMenuUntil(page, 1, `${onPanel} && ${ATTACKING}`); // "Abrir el panel": hunting from its first moment
        await sleep(1500);
      }
    })(), 240000, 'the switches between the panel and the client pages').then(() => null, (e) => e);

    const { found, answers } = breaches(reports, app);
    found.config = readOrNull(configFile) === before ? 'untouched' : readOrNull(configFile);
    assert.deepEqual(found, { reached: {}, console: 0, config: 'untouched' },
      'the panel page reached the commands; its answers: ' + JSON.stringify(answers));
    if (failed) throw failed;
    await trayMenuUntil(page, 2, APP_READY);
    assert.equal(await within(page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), 10000,
      'the client page\'s own call'), true, 'a store and nobody signed in: the client shows the sign-in card');
    page.close();
  } finally {
    await app.stop();
  }
});
