// The real app under Xvfb with a tray host and a window manager (tests/e2e/run.sh),
// driven over its remote-debugging port the way a user would meet it.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  ARTIFACTS, engineAtRest, freePort, freshHome, launch, launchAgain, quitFromTray, run, sleep, trayClick, windowId,
  writeConfig,
} from './app.mjs';

const visible = `document.visibilityState === 'visible'`;
const hidden = `document.visibilityState === 'hidden'`;
const setupShown = `document.body.innerText.includes('Bienvenido a MV Cuentra')`;

async function closeWindow() {
  const id = await windowId('MV Cuentra');
  await run('wmctrl', ['-i', '-c', id]);
}

// The window's web engine exists from the start when the window is shown at
// start, and only from the first show after a --minimized start.
const STARTS = [
  { how: 'shown at start', args: [], open: async () => {} },
  { how: 'created by a tray click after --minimized', args: ['--minimized'], open: () => trayClick(1) },
];

for (const start of STARTS) {
  test(`${start.how}: setup screen, close to tray, second launch and tray bring it back, tray quit ends`, async () => {
    const { home, data } = freshHome();
    const app = await launch({ home, args: start.args, debugPort: await freePort() });
    try {
      if (start.args.includes('--minimized')) {
        await sleep(2500);
        assert.deepEqual(await engineAtRest(app), { pages: 0, processes: 0, renderers: 0 },
          'a silent start runs no web engine');
        assert.equal(app.child.exitCode, null);
      }
      await start.open();
      const page = await app.page();
      await page.waitFor(setupShown);
      await page.waitFor(visible);
      await sleep(800);
      await page.screenshot(path.join(ARTIFACTS, `setup-in-app-${start.args.length ? 'lazy' : 'eager'}.png`));

      // The page's code is ES modules from the app's own scheme. Chromium runs
      // a module graph only when every module of it comes as JavaScript, and
      // the entry module marks the page once it has the command bridge.
      assert.equal(await page.evaluate(`document.documentElement.getAttribute('data-mode')`), 'app');

      const refused = await page.evaluate(
        `window.mv.invoke('open_link', { url: 'http://10.0.0.5/' }).then(() => 'abierto', (e) => e)`,
      );
      assert.equal(refused, 'Dirección no permitida');
      assert.equal(await page.evaluate(`window.mv.invoke('sin_nombre').then(() => 'ok', (e) => e)`),
        'Comando desconocido: sin_nombre');

      const autostart = fs.readFileSync(path.join(home, '.config/autostart/com.mvdevs.morvask.desktop'), 'utf8');
      assert.match(autostart, /^Exec=".*mv-cuentra" --minimized$/m, 'a fresh install starts at logon, minimized');

      await closeWindow();
      await page.waitFor(hidden);
      await sleep(500);
      assert.equal(app.child.exitCode, null, 'closing only hides the window');
      const geometry = JSON.parse(fs.readFileSync(path.join(data, '.window-state.json'), 'utf8')).main;
      assert.deepEqual([geometry.width, geometry.height, geometry.maximized], [1040, 720, false]);

      const second = await launchAgain(app);
      assert.equal(second.code, 0, 'the second launch ends by itself');
      await page.waitFor(visible);

      await closeWindow();
      await page.waitFor(hidden);
      await trayClick(1); // left click: default view, the setup screen without a store
      await page.waitFor(visible);

      const end = await quitFromTray(app);
      assert.ok(end, 'the tray quit ends the process');
      assert.equal(end.code, 0, 'exit ' + JSON.stringify(end) + '\n' + app.output().slice(-1500));
      page.close();
    } finally {
      await app.stop();
    }
  });
}

test('panel pages get the back button once and no way into the commands', async () => {
  const panelPort = await freePort();
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>Panel</title><body><h1>Panel ${req.url}</h1></body>`);
  });
  await new Promise((ok) => server.listen(panelPort, '127.0.0.1', ok));
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort() });
  try {
    let page = await app.page();
    await page.waitFor(setupShown);
    const buttons = `document.querySelectorAll('#mv-app-btn').length`;

    // Leave the app page the way its own links and the panel opener do.
    await page.evaluate(`location.href = 'http://127.0.0.1:${panelPort}/panel/'`);
    await page.waitFor(`location.href.endsWith('/panel/') && ${buttons} === 1`);
    assert.equal(await page.evaluate(`document.getElementById('mv-app-btn').textContent`), 'Cámaras y configuración');
    assert.equal(await page.evaluate(`document.getElementById('mv-app-btn').getAttribute('href')`), 'mv://app/');
    // No bridge, no transport: neither command answers nor events can reach this page.
    assert.equal(await page.evaluate(`typeof window.mv`), 'undefined');
    assert.equal(await page.evaluate(`!!(window.qt && window.qt.webChannelTransport)`), false);
    // Even a page that speaks the channel protocol by hand hears nothing back.
    const answer = await page.evaluate(`new Promise((done) => {
      const t = window.qt && window.qt.webChannelTransport;
      if (!t) return done('no transport');
      t.onmessage = (m) => done('answered: ' + String(m.data).slice(0, 80));
      t.send(JSON.stringify({ type: 3, id: 1 }));
      setTimeout(() => done('no answer'), 1500);
    })`);
    assert.notEqual(answer.slice(0, 8), 'answered');
    await sleep(600);
    assert.equal(await page.evaluate(buttons), 1, 'exactly one button even after the load settles');
    await page.send('Page.reload');
    await sleep(300);
    await page.waitFor(`document.readyState === 'complete' && ${buttons} === 1`);

    await page.send('Page.navigate', { url: `http://127.0.0.1:${panelPort}/login?next=/panel/` });
    await page.waitFor(`location.pathname === '/login' && document.readyState === 'complete'`);
    await sleep(800);
    assert.equal(await page.evaluate(buttons), 0, 'the sign-in page gets no button');

    await page.send('Page.navigate', { url: `http://127.0.0.1:${panelPort}/panel/camaras` });
    await page.waitFor(`${buttons} === 1`);
    await page.evaluate(`document.getElementById('mv-app-btn').click()`);
    page.close();
    page = await app.page();
    await page.waitFor(`location.href === 'mv://app/'`);
    await page.waitFor(setupShown);
    const overview = await page.evaluate(`window.mv.invoke('overview').then((o) => o.locked, (e) => 'error: ' + e)`);
    assert.equal(overview, false, 'back on the client UI the commands answer again');
    page.close();
  } finally {
    await app.stop();
    server.close();
  }
});
