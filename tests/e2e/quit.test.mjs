// Quitting always ends the app: also when it lands while a worker is about to
// ask the UI thread for a window operation (the panel opener showing the panel).
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { alive, descendants, exitWithin, freePort, freshHome, launch, sleep, writeConfig } from './app.mjs';

const setupShown = `document.body.innerText.includes('Bienvenido a MV Cuentra')`;

test('a quit while the panel opener is about to show the panel ends the app, leaving nothing behind', async () => {
  // A panel whose health check answers only when the test says so.
  const panelPort = await freePort();
  let healthAsked;
  const asked = new Promise((ok) => (healthAsked = ok));
  const server = http.createServer((req, res) => {
    if (req.url !== '/api/health') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>Panel</title><h1>Panel</h1>');
      return;
    }
    healthAsked(() => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{"ok":true}');
    });
  });
  await new Promise((ok) => server.listen(panelPort, '127.0.0.1', ok));
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort() });
  try {
    const page = await app.page();
    await page.waitFor(`${setupShown} && !!window.mv`, 30000);
    await page.evaluate(`(window.mv.invoke('open_dashboard'), true)`);
    const answer = await Promise.race([asked, sleep(15000).then(() => null)]);
    assert.ok(answer, 'the panel opener asks the panel for its health\n' + app.output());
    const children = descendants(app.child.pid);

    // The quit lands first; the panel answers while the app is shutting down,
    // so the opener asks for the panel with the UI thread no longer running.
    app.child.kill('SIGTERM');
    await sleep(100);
    answer();
    const end = await exitWithin(app, 10000);
    assert.ok(end, 'the app still runs 10 s after being asked to quit\n' + app.output().slice(-1500));
    assert.deepEqual(end, { code: 0, signal: null }, app.output().slice(-1500));
    for (let i = 0; i < 30 && children.some(alive); i++) await sleep(100);
    assert.deepEqual(children.filter(alive), [], 'no process of the app outlives it');
    page.close();
  } finally {
    await app.stop();
    server.close();
  }
});
